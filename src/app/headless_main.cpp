// zelko-headless: the program on the script host, with virtual time.
//
//   zelko-headless [--dir DIR] [--out DIR] [--clock HH:MM:SS] SCRIPT
//
// Runs the program in DIR (default: the current directory) with keys from
// SCRIPT, writes the script's shots, then final.png (and final.txt when the
// last screen is text mode) and sound.log into the out folder (default: the
// current directory). SIGTERM, SIGINT and SIGHUP end the program as a closed
// window would. The options and the exit statuses are in
// app/runner_command_line.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "app/runner_command_line.hpp"
#include "common/program_end.hpp"
#include "device/machine.hpp"
#include "host/script/script_host.hpp"
#include "program/state.hpp"
#include "shell/shell.hpp"

namespace {

namespace fs = std::filesystem;
using zelko::ExitStatus;
using zelko::exit_code;

// The longest script read; anything longer (an endless one) is refused.
constexpr std::size_t longest_script = 16 * 1024 * 1024;

volatile std::sig_atomic_t stop_requested = 0;

extern "C" void on_stop_signal(int) { stop_requested = 1; }

// The whole script, or why it cannot be had. A pipe is read to its end; a
// folder, an unreadable file and an endless stream are refused.
std::optional<std::string> read_script(const fs::path& path, std::string& why) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        why = std::strerror(errno);
        return std::nullopt;
    }
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        why = "it is a folder";
        return std::nullopt;
    }
    std::string script;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) why = std::strerror(errno);
        if (n <= 0) break;
        script.append(buffer, static_cast<std::size_t>(n));
        if (script.size() > longest_script) {
            why = "longer than " + std::to_string(longest_script / (1024 * 1024)) + " MiB";
            break;
        }
    }
    ::close(fd);
    if (!why.empty()) return std::nullopt;
    return script;
}

}  // namespace

int main(int argc, char** argv) {
    using zelko::app::RunnerCommandLine;
    const int bad_usage = exit_code(ExitStatus::bad_usage);
    const std::string program = argc > 0 && argv[0] != nullptr ? argv[0] : "zelko-headless";
    const RunnerCommandLine args = zelko::app::parse_runner_command_line(argc, argv);
    switch (args.action) {
    case RunnerCommandLine::Action::help:
        std::fputs(zelko::app::runner_usage_text(program).c_str(), stdout);
        return exit_code(ExitStatus::normal);
    case RunnerCommandLine::Action::version:
        std::fputs(zelko::app::runner_version_text, stdout);
        return exit_code(ExitStatus::normal);
    case RunnerCommandLine::Action::bad_usage:
        std::fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n", program.c_str(), args.error.c_str(),
                     program.c_str());
        return bad_usage;
    case RunnerCommandLine::Action::run: break;
    }

    std::string why;
    const std::optional<std::string> script = read_script(args.script, why);
    if (!script) {
        std::fprintf(stderr, "%s: cannot read the script %s: %s\n", program.c_str(), args.script.c_str(), why.c_str());
        return bad_usage;
    }

    // The out folder is named relative to where the runner was started.
    std::error_code error;
    const fs::path out = fs::absolute(args.out, error);
    if (!error) fs::create_directories(out, error);
    if (error || !fs::is_directory(out)) {
        std::fprintf(stderr, "%s: cannot use %s as the out folder\n", program.c_str(), args.out.c_str());
        return bad_usage;
    }

    std::optional<zelko::host::ScriptHost> host;
    try {
        host.emplace(*script, zelko::host::ScriptOptions{out, true, args.clock, &stop_requested});
    } catch (const zelko::host::ScriptError& e) {
        std::fprintf(stderr, "%s:%d: %s\n", args.script.c_str(), e.line, e.message.c_str());
        return bad_usage;
    }

    fs::current_path(args.dir, error);
    if (error) {
        std::fprintf(stderr, "%s: cannot enter %s: %s\n", program.c_str(), args.dir.c_str(),
                     error.message().c_str());
        return bad_usage;
    }

    // A stop signal ends the program at its next poll, clock read or wait,
    // as a closed window does; a save in progress completes first.
    struct sigaction stop {};
    stop.sa_handler = on_stop_signal;
    sigemptyset(&stop.sa_mask);
    stop.sa_flags = SA_RESTART;
    for (const int sig : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(sig, &stop, nullptr);

    int status = zelko::device::run(*host, [] {
        zelko::program::resetvariables();
        zelko::mainprogram();
    });
    // Missing output turns a success (or a script that ran out) into a
    // failure; the fatal report stays the news it is.
    if (host->output_failed() && status != exit_code(ExitStatus::fatal_error)) {
        status = exit_code(ExitStatus::output_failed);
    }
    return status;
}
