// zelko-headless: the program on the script host, with virtual time.
//
//   zelko-headless [--dir DIR] [--out DIR] [--clock HH:MM:SS] SCRIPT
//
// Runs the program in DIR (default: the current directory) with keys from
// SCRIPT, writes the script's shots, then final.png (and final.txt when the
// last screen is text mode) and sound.log into the out folder (default: the
// current directory). Exit status: 0 the program ended through its exit
// screen, 1 after the fatal error report, 2 bad arguments or a bad script,
// 3 the script ended first.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "common/program_end.hpp"
#include "device/machine.hpp"
#include "host/script_host.hpp"
#include "shell/shell.hpp"

namespace {

namespace fs = std::filesystem;

constexpr int bad_usage = zelko::exit_code(zelko::ExitStatus::bad_usage);

void usage(const char* program) {
    std::fprintf(stderr, "usage: %s [--dir DIR] [--out DIR] [--clock HH:MM:SS] SCRIPT\n", program);
}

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

std::optional<Arguments> parse_arguments(int argc, char** argv) {
    Arguments args;
    bool have_script = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--dir" || arg == "--out" || arg == "--clock") {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "%s: %s needs a value\n", argv[0], argv[i]);
                return std::nullopt;
            }
            const char* value = argv[++i];
            if (arg == "--dir") {
                args.dir = value;
            } else if (arg == "--out") {
                args.out = value;
            } else if (const auto clock = parse_clock(value)) {
                args.clock = *clock;
            } else {
                std::fprintf(stderr, "%s: bad --clock '%s', expected HH:MM:SS\n", argv[0], value);
                return std::nullopt;
            }
        } else if (arg.size() > 1 && arg[0] == '-') {
            std::fprintf(stderr, "%s: unknown option %s\n", argv[0], argv[i]);
            return std::nullopt;
        } else if (have_script) {
            std::fprintf(stderr, "%s: more than one script given\n", argv[0]);
            return std::nullopt;
        } else {
            args.script = arg;
            have_script = true;
        }
    }
    if (!have_script) {
        std::fprintf(stderr, "%s: no script given\n", argv[0]);
        return std::nullopt;
    }
    return args;
}

}  // namespace

int main(int argc, char** argv) {
    const std::optional<Arguments> args = parse_arguments(argc, argv);
    if (!args) {
        usage(argv[0]);
        return bad_usage;
    }

    std::ifstream file(args->script, std::ios::binary);
    if (!file) {
        std::fprintf(stderr, "%s: cannot read %s\n", argv[0], args->script.string().c_str());
        return bad_usage;
    }
    const std::string script{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};

    // The out folder is named relative to where the runner was started.
    std::error_code error;
    const fs::path out = fs::absolute(args->out, error);
    if (!error) fs::create_directories(out, error);
    if (error || !fs::is_directory(out)) {
        std::fprintf(stderr, "%s: cannot use %s as the out folder\n", argv[0], args->out.string().c_str());
        return bad_usage;
    }

    std::optional<zelko::host::ScriptHost> host;
    try {
        host.emplace(script, zelko::host::ScriptOptions{out, true, args->clock});
    } catch (const zelko::host::ScriptError& e) {
        std::fprintf(stderr, "%s:%d: %s\n", args->script.string().c_str(), e.line, e.message.c_str());
        return bad_usage;
    }

    fs::current_path(args->dir, error);
    if (error) {
        std::fprintf(stderr, "%s: cannot enter %s: %s\n", argv[0], args->dir.string().c_str(),
                     error.message().c_str());
        return bad_usage;
    }

    return zelko::device::run(*host, [] {
        zelko::resetvariables();
        zelko::mainprogram();
    });
}
