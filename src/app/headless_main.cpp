// zelko-headless: the program on the script host, with virtual time.
//
//   zelko-headless [--dir DIR] [--out DIR] [--clock HH:MM:SS] [--record FILE] SCRIPT
//   zelko-headless --replay FILE [--dir DIR] [--out DIR] [--gif FILE] [SCRIPT]
//
// Runs the program in DIR (default: the current directory) with keys from
// SCRIPT, writes the script's shots, then final.png (and final.txt when the
// last screen is text mode) and sound.log into the out folder (default: the
// current directory); --record writes the run as a replay too. With
// --replay it plays a recorded run instead, on the recording's time, in DIR
// (made when missing, never one holding the game's files) or a private
// folder, checking every frame, the SCRIPT's shots taken of what it showed.
// SIGTERM, SIGINT and SIGHUP end the program as a closed window would. The
// options and the exit statuses are in app/runner_command_line.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "app/player_folder.hpp"
#include "app/replays.hpp"
#include "app/runner_command_line.hpp"
#include "common/program_end.hpp"
#include "device/machine.hpp"
#include "host/logic/new_file.hpp"
#include "host/logic/recording_host.hpp"
#include "host/logic/replay_watchers.hpp"
#include "host/script/replay_script.hpp"
#include "host/script/script_host.hpp"
#include "program/state.hpp"
#include "shell/shell.hpp"

namespace {

namespace fs = std::filesystem;
namespace replay = zelko::host::replay;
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

void on_stop_signals() {
    // A stop signal ends the program at its next poll, clock read or wait,
    // as a closed window does; a save in progress completes first.
    struct sigaction stop {};
    stop.sa_handler = on_stop_signal;
    sigemptyset(&stop.sa_mask);
    stop.sa_flags = SA_RESTART;
    for (const int sig : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(sig, &stop, nullptr);
}

int run_program(zelko::host::Host& host) {
    return zelko::device::run(host, [] {
        zelko::program::resetvariables();
        zelko::mainprogram();
    });
}

// The out folder, named relative to where the runner was started, made
// when missing; empty when it cannot be used (said on stderr).
fs::path out_folder(const std::string& given, const std::string& program) {
    std::error_code error;
    const fs::path out = fs::absolute(given, error);
    if (!error) fs::create_directories(out, error);
    if (error || !fs::is_directory(out)) {
        std::fprintf(stderr, "%s: cannot use %s as the out folder\n", program.c_str(), given.c_str());
        return {};
    }
    return out;
}

// The folder a replay plays in: --dir made when missing, and holding none of
// the game's files (they come from the recording).
bool replay_folder(const std::string& dir, const std::string& program) {
    std::error_code error;
    fs::create_directories(dir, error);
    if (error || !fs::is_directory(dir)) {
        std::fprintf(stderr, "%s: cannot use %s as the replay's folder\n", program.c_str(), dir.c_str());
        return false;
    }
    for (const char* name : zelko::app::delivered_names) {
        if (fs::exists(fs::symlink_status(fs::path(dir) / name, error))) {
            std::fprintf(stderr, "%s: %s already holds %s: a replay plays in a folder without the game's files\n",
                         program.c_str(), dir.c_str(), name);
            return false;
        }
    }
    return true;
}

// A recorded run played again; the status as the usage text lists it.
int replay_run(const zelko::app::RunnerCommandLine& args, const std::string& program) {
    const int bad_usage = exit_code(ExitStatus::bad_usage);
    const std::optional<replay::ReplayFile> data = zelko::app::load_replay(args.replay, program);
    if (!data) return bad_usage;
    std::string why;
    std::string script;
    if (!args.script.empty()) {
        const std::optional<std::string> text = read_script(args.script, why);
        if (!text) {
            std::fprintf(stderr, "%s: cannot read the script %s: %s\n", program.c_str(), args.script.c_str(), why.c_str());
            return bad_usage;
        }
        script = *text;
    }
    const fs::path out = out_folder(args.out, program);
    if (out.empty()) return bad_usage;
    std::error_code error;
    const fs::path gif = args.gif.empty() ? fs::path() : fs::absolute(args.gif, error);
    zelko::host::ScriptOptions options{out, true, replay::from_us(data->header.start_time_us), &stop_requested};
    std::optional<zelko::host::ReplayScript> shots;
    try {
        shots.emplace(script, options);
    } catch (const zelko::host::ScriptError& e) {
        std::fprintf(stderr, "%s:%d: %s\n", args.script.c_str(), e.line, e.message.c_str());
        return bad_usage;
    }

    std::optional<zelko::app::PrivateFolder> private_folder;
    fs::path dir = args.dir;
    if (args.dir_given) {
        if (!replay_folder(args.dir, program)) return bad_usage;
    } else {
        private_folder.emplace(why);
        dir = private_folder->path();
        if (dir.empty()) {
            std::fprintf(stderr, "%s: cannot make a folder to play the replay in: %s\n", program.c_str(), why.c_str());
            return exit_code(ExitStatus::fatal_error);
        }
    }
    if (!replay::put_files(data->header, dir, why)) {
        std::fprintf(stderr, "%s: cannot put the recorded files into %s: %s\n", program.c_str(), dir.c_str(), why.c_str());
        return bad_usage;
    }
    fs::current_path(dir, error);
    if (error) {
        std::fprintf(stderr, "%s: cannot enter %s: %s\n", program.c_str(), dir.c_str(), error.message().c_str());
        return bad_usage;
    }
    on_stop_signals();

    zelko::host::GifWatch animation(zelko::host::holds_mark(*data));
    std::vector<zelko::host::ReplayWatcher*> watchers = {&*shots};
    if (!gif.empty()) watchers.push_back(&animation);
    zelko::host::ReplayHost host(*data, watchers);
    run_program(host);
    if (private_folder) fs::current_path("/", error);  // out of it before it goes
    zelko::app::report_outcome(host, program);

    bool output_failed = shots->script().output_failed();
    if (!gif.empty()) {
        if (animation.gif().empty()) {
            std::fprintf(stderr, "%s: no GIF written: %s\n", program.c_str(), animation.error().c_str());
            output_failed = true;
        } else if (!zelko::host::write_replacing(gif, animation.gif(), why)) {
            std::fprintf(stderr, "%s: cannot write %s: %s\n", program.c_str(), gif.c_str(), why.c_str());
            output_failed = true;
        }
    }
    const int status = host.exit_status();
    if (status == 0 && output_failed) return exit_code(ExitStatus::output_failed);
    return status;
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
    case RunnerCommandLine::Action::replay: return replay_run(args, program);
    case RunnerCommandLine::Action::run: break;
    }

    std::string why;
    const std::optional<std::string> script = read_script(args.script, why);
    if (!script) {
        std::fprintf(stderr, "%s: cannot read the script %s: %s\n", program.c_str(), args.script.c_str(), why.c_str());
        return bad_usage;
    }

    const fs::path out = out_folder(args.out, program);
    if (out.empty()) return bad_usage;
    // The replay file too is named from where the runner was started.
    std::optional<replay::FileSink> record;
    if (!args.record.empty()) {
        const int fd = zelko::host::create_replacing(args.record, why);
        if (fd < 0) {
            std::fprintf(stderr, "%s: cannot write the replay %s: %s\n", program.c_str(), args.record.c_str(), why.c_str());
            return bad_usage;
        }
        record.emplace(fd, args.record);
    }

    std::optional<zelko::host::ScriptHost> host;
    try {
        host.emplace(*script, zelko::host::ScriptOptions{out, true, args.clock, &stop_requested});
    } catch (const zelko::host::ScriptError& e) {
        std::fprintf(stderr, "%s:%d: %s\n", args.script.c_str(), e.line, e.message.c_str());
        return bad_usage;
    }

    std::error_code error;
    fs::current_path(args.dir, error);
    if (error) {
        std::fprintf(stderr, "%s: cannot enter %s: %s\n", program.c_str(), args.dir.c_str(),
                     error.message().c_str());
        return bad_usage;
    }

    on_stop_signals();

    int status = 0;
    if (record) {
        const replay::ReplayHeader header = replay::header_for(".", zelko::app::delivered_names, ZELKO_VERSION,
                                                               std::time(nullptr), replay::to_us(host->time_of_day()));
        zelko::host::RecordingHost recorder(*host, header, {&*record});
        status = run_program(recorder);
    } else {
        status = run_program(*host);
    }
    // Missing output turns a success (or a script that ran out) into a
    // failure; the fatal report stays the news it is.
    if (host->output_failed() && status != exit_code(ExitStatus::fatal_error)) {
        status = exit_code(ExitStatus::output_failed);
    }
    return status;
}
