// The game: the program on the real machine, an SDL window, in the current
// directory. It takes no arguments; the text screen it ends on is left in the
// terminal, so its last words stay above the prompt.
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <string>

#include "common/program_end.hpp"
#include "device/machine.hpp"
#include "host/sdl_host.hpp"
#include "host/terminal_text.hpp"
#include "shell/shell.hpp"

namespace {

void leave_text_screen() {
    const zelko::host::FrameView& f = zelko::device::frame();
    if (f.mode != 0 || f.text_chars == nullptr || f.text_attrs == nullptr) return;
    const std::string text = zelko::host::text_screen_for_terminal(
        {f.text_chars, static_cast<std::size_t>(f.text_cols) * static_cast<std::size_t>(f.text_rows)},
        {f.text_attrs, static_cast<std::size_t>(f.text_cols) * static_cast<std::size_t>(f.text_rows)}, f.text_cols, f.text_rows, isatty(STDOUT_FILENO) != 0);
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1) {
        std::fprintf(stderr,
                     "usage: %s\n"
                     "Zelko takes no arguments. Run it in a folder holding asetus.dat, 301.dat and 501.dat.\n",
                     argv[0]);
        return zelko::exit_code(zelko::ExitStatus::bad_usage);
    }
    try {
        zelko::host::SdlHost host;
        const int status = zelko::device::run(host, [] {
            zelko::resetvariables();
            zelko::mainprogram();
        });
        if (status == zelko::exit_code(zelko::ExitStatus::normal)) leave_text_screen();
        return status;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "zelko: %s\n", e.what());
        return zelko::exit_code(zelko::ExitStatus::fatal_error);
    }
}
