// The game: the program on the real machine, an SDL window, in the player's
// own folder (or the one given with --dir). The text screen it ends on is
// left in the terminal, so its last words stay above the prompt.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string>
#include <system_error>

#include "app/command_line.hpp"
#include "app/player_folder.hpp"
#include "app/window_icon.hpp"
#include "common/program_end.hpp"
#include "device/machine.hpp"
#include "host/sdl/sdl_host.hpp"
#include "host/logic/terminal_text.hpp"
#include "program/state.hpp"
#include "shell/shell.hpp"

// ZELKO_RELATIVE_DATA_DIR (the data folder relative to the programs' own),
// ZELKO_INSTALLED_DATA_DIR and ZELKO_APP_ID (the window's class) come from
// the build.

namespace {

namespace fs = std::filesystem;
using zelko::ExitStatus;
using zelko::exit_code;

void leave_text_screen() {
    const zelko::host::FrameView& f = zelko::device::frame();
    if (f.mode != 0 || f.text_chars.empty() || f.text_attrs.empty()) return;
    const std::string text = zelko::host::text_screen_for_terminal(f.text_chars, f.text_attrs, f.text_cols,
                                                                   f.text_rows, isatty(STDOUT_FILENO) != 0);
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

// Enters the folder given with --dir, as it stands: nothing made or copied,
// a missing file is the game's own fatal error report. The exit status on
// failure.
int enter_given_folder(const std::string& dir) {
    std::error_code error;
    if (!fs::is_directory(dir, error)) {
        std::fprintf(stderr, "zelko: %s is not a folder\n", dir.c_str());
        return exit_code(ExitStatus::bad_usage);
    }
    fs::current_path(dir, error);
    if (error) {
        std::fprintf(stderr, "zelko: cannot enter %s: %s\n", dir.c_str(), error.message().c_str());
        return exit_code(ExitStatus::bad_usage);
    }
    return exit_code(ExitStatus::normal);
}

// Makes and fills the player's folder and enters it; the exit status on
// failure.
int enter_player_folder() {
    const char* home = std::getenv("HOME");
    const std::string known_home = home != nullptr && home[0] != '\0' ? home : zelko::app::passwd_home();
    const fs::path folder = zelko::app::player_folder(std::getenv("XDG_DATA_HOME"), known_home.c_str());
    if (folder.empty()) {
        std::fprintf(stderr, "zelko: no home folder (set HOME or XDG_DATA_HOME, or play with --dir DIR)\n");
        return exit_code(ExitStatus::fatal_error);
    }
    const auto delivered = zelko::app::find_delivered(zelko::app::delivered_candidates(
        zelko::app::executable_dir(), ZELKO_RELATIVE_DATA_DIR, ZELKO_INSTALLED_DATA_DIR));
    const zelko::app::PrepareResult prepared = zelko::app::prepare_player_folder(folder, delivered);
    if (!prepared.ok) {
        std::fprintf(stderr, "zelko: cannot set up the player's folder: %s\n", prepared.message.c_str());
        return exit_code(ExitStatus::fatal_error);
    }
    std::error_code error;
    fs::current_path(folder, error);
    if (error) {
        std::fprintf(stderr, "zelko: cannot enter %s: %s\n", folder.c_str(), error.message().c_str());
        return exit_code(ExitStatus::fatal_error);
    }
    // A file removed from here comes back from the delivered ones next time.
    zelko::device::set_files_come_back(delivered.has_value());
    return exit_code(ExitStatus::normal);
}

}  // namespace

int main(int argc, char** argv) {
    const zelko::app::CommandLine line = zelko::app::parse_command_line(argc, argv);
    switch (line.action) {
    case zelko::app::CommandLine::Action::help:
        std::fputs(zelko::app::usage_text("zelko").c_str(), stdout);
        return exit_code(ExitStatus::normal);
    case zelko::app::CommandLine::Action::version:
        std::fputs(zelko::app::version_text, stdout);
        return exit_code(ExitStatus::normal);
    case zelko::app::CommandLine::Action::bad_usage:
        std::fputs(zelko::app::bad_usage_text("zelko", line.error).c_str(), stderr);
        return exit_code(ExitStatus::bad_usage);
    case zelko::app::CommandLine::Action::play: break;
    }

    try {
        // A --dir that is no folder is bad usage and said first; the
        // player's folder is made and filled only once a window can open.
        const int normal = exit_code(ExitStatus::normal);
        if (line.has_dir) {
            if (const int status = enter_given_folder(line.dir); status != normal) return status;
        }
        zelko::host::SdlHost::check_display();
        if (!line.has_dir) {
            if (const int status = enter_player_folder(); status != normal) return status;
        }

        zelko::host::SdlHostOptions options;
        options.fullscreen = line.fullscreen;
        options.app_id = ZELKO_APP_ID;
        options.icon_size = zelko::app::window_icon_size;
        options.icon_rgba.assign(zelko::app::window_icon_rgba,
                                 zelko::app::window_icon_rgba + zelko::app::window_icon_size *
                                                                    zelko::app::window_icon_size * 4);
        zelko::host::SdlHost host(options);
        const int status = zelko::device::run(host, [] {
            zelko::program::resetvariables();
            zelko::mainprogram();
        });
        if (status == exit_code(ExitStatus::normal)) leave_text_screen();
        return status;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "zelko: %s\n", e.what());
        return exit_code(ExitStatus::fatal_error);
    }
}
