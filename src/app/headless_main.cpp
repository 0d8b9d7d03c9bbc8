// zelko-headless: the program on the script host, with virtual time.
//
//   zelko-headless [--dir DIR] [--out DIR] [--clock HH:MM:SS] SCRIPT
//
// Runs the program in DIR (default: the current directory) with keys from
// SCRIPT, writes the script's shots, then final.png (and final.txt when the
// last screen is text mode) and sound.log into the out folder (default: the
// current directory). SIGTERM, SIGINT and SIGHUP end the program as a closed
// window would. The exit statuses are listed in `usage_text` below.
#include <fcntl.h>
#include <getopt.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "common/program_end.hpp"
#include "device/machine.hpp"
#include "host/script/script_host.hpp"
#include "program/state.hpp"
#include "shell/shell.hpp"

namespace {

namespace fs = std::filesystem;
using zelko::ExitStatus;
using zelko::exit_code;

constexpr const char* version_text = "zelko-headless " ZELKO_VERSION "\n";

constexpr const char* usage_text =
    "usage: %s [--dir DIR] [--out DIR] [--clock HH:MM:SS] SCRIPT\n"
    "Runs the game on virtual time with keys from SCRIPT, writing its shots,\n"
    "final.png (final.txt for a text screen) and sound.log into the out folder.\n"
    "\n"
    "  --dir DIR           the game's folder, holding asetus.dat, 301.dat and 501.dat\n"
    "                      (default: the current directory)\n"
    "  --out DIR           where shots and the sound log go (default: the current directory)\n"
    "  --clock HH:MM:SS    the time of day at which the virtual clock starts (default 12:00:00)\n"
    "  --help              show this text and exit\n"
    "  --version           show the version and exit\n"
    "\n"
    "Exit status:\n"
    "  0  the game ended through its exit screen (or on SIGTERM, SIGINT, SIGHUP)\n"
    "  1  the game ended in its fatal error report (the message also on standard error)\n"
    "  2  bad options, or a script that cannot be read or is wrong\n"
    "  3  the script ended before the game did\n"
    "  4  a shot, a text or the sound log could not be written (after a fatal error\n"
    "     report the status stays 1)\n";

// The longest script read; anything longer (an endless one) is refused.
constexpr std::size_t longest_script = 16 * 1024 * 1024;

volatile std::sig_atomic_t stop_requested = 0;

extern "C" void on_stop_signal(int) { stop_requested = 1; }

// "HH:MM:SS" (one or two digits each) as seconds since midnight.
std::optional<double> parse_clock(std::string_view text) {
    int fields[3] = {0, 0, 0};
    std::size_t pos = 0;
    for (int f = 0; f < 3; ++f) {
        if (f > 0) {
            if (pos >= text.size() || text[pos] != ':') return std::nullopt;
            ++pos;
        }
        int digits = 0;
        while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9' && digits < 2) {
            fields[f] = fields[f] * 10 + (text[pos] - '0');
            ++pos;
            ++digits;
        }
        if (digits == 0) return std::nullopt;
    }
    if (pos != text.size() || fields[0] > 23 || fields[1] > 59 || fields[2] > 59) return std::nullopt;
    return fields[0] * 3600.0 + fields[1] * 60.0 + fields[2];
}

struct Arguments {
    fs::path dir = ".";
    fs::path out = ".";
    double clock = 12 * 3600.0;
    fs::path script;
};

// The arguments, or the status to exit with at once (after --help or
// --version, or a bad argument already reported).
struct Parsed {
    std::optional<Arguments> args;
    int status = 0;
};

Parsed parse_arguments(int argc, char** argv) {
    static const option options[] = {{"dir", required_argument, nullptr, 'd'},
                                     {"out", required_argument, nullptr, 'o'},
                                     {"clock", required_argument, nullptr, 'c'},
                                     {"help", no_argument, nullptr, 'h'},
                                     {"version", no_argument, nullptr, 'V'},
                                     {nullptr, 0, nullptr, 0}};
    const int bad = exit_code(ExitStatus::bad_usage);
    Arguments args;
    opterr = 1;  // getopt_long reports unknown options and missing values itself
    for (int opt; (opt = ::getopt_long(argc, argv, "+", options, nullptr)) != -1;) {
        switch (opt) {
        case 'd': args.dir = optarg; break;
        case 'o': args.out = optarg; break;
        case 'c':
            if (const auto clock = parse_clock(optarg)) {
                args.clock = *clock;
            } else {
                std::fprintf(stderr, "%s: bad --clock '%s', expected HH:MM:SS\n", argv[0], optarg);
                return {std::nullopt, bad};
            }
            break;
        case 'h': std::printf(usage_text, argv[0]); return {std::nullopt, 0};
        case 'V': std::fputs(version_text, stdout); return {std::nullopt, 0};
        default: return {std::nullopt, bad};
        }
    }
    if (optind >= argc) {
        std::fprintf(stderr, "%s: no script given\n", argv[0]);
        return {std::nullopt, bad};
    }
    if (argc - optind > 1) {
        std::fprintf(stderr, "%s: more than one script given\n", argv[0]);
        return {std::nullopt, bad};
    }
    args.script = argv[optind];
    return {args, 0};
}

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
    const int bad_usage = exit_code(ExitStatus::bad_usage);
    const Parsed parsed = parse_arguments(argc, argv);
    if (!parsed.args) {
        if (parsed.status != 0) std::fprintf(stderr, "Try '%s --help' for more information.\n", argv[0]);
        return parsed.status;
    }
    const Arguments& args = *parsed.args;

    std::string why;
    const std::optional<std::string> script = read_script(args.script, why);
    if (!script) {
        std::fprintf(stderr, "%s: cannot read the script %s: %s\n", argv[0], args.script.string().c_str(), why.c_str());
        return bad_usage;
    }

    // The out folder is named relative to where the runner was started.
    std::error_code error;
    const fs::path out = fs::absolute(args.out, error);
    if (!error) fs::create_directories(out, error);
    if (error || !fs::is_directory(out)) {
        std::fprintf(stderr, "%s: cannot use %s as the out folder\n", argv[0], args.out.string().c_str());
        return bad_usage;
    }

    std::optional<zelko::host::ScriptHost> host;
    try {
        host.emplace(*script, zelko::host::ScriptOptions{out, true, args.clock, &stop_requested});
    } catch (const zelko::host::ScriptError& e) {
        std::fprintf(stderr, "%s:%d: %s\n", args.script.string().c_str(), e.line, e.message.c_str());
        return bad_usage;
    }

    fs::current_path(args.dir, error);
    if (error) {
        std::fprintf(stderr, "%s: cannot enter %s: %s\n", argv[0], args.dir.string().c_str(),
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
