// Options of the game, parsed the ordinary GNU way (long options, "--"
// ending them, abbreviations of long names).
#include "app/command_line.hpp"

#include <getopt.h>

#include <algorithm>
#include <vector>

#include "app/getopt_messages.hpp"

namespace zelko::app {

CommandLine parse_command_line(int argc, char** argv) {
    enum : int { opt_help = 'h', opt_version = 'V', opt_dir = 'd', opt_fullscreen = 'f' };
    static const option long_options[] = {
        {"help", no_argument, nullptr, opt_help},
        {"version", no_argument, nullptr, opt_version},
        {"dir", required_argument, nullptr, opt_dir},
        {"fullscreen", no_argument, nullptr, opt_fullscreen},
        {nullptr, 0, nullptr, 0},
    };

    CommandLine result;
    // getopt keeps its place in globals: start afresh, and say nothing
    // ourselves, so that the caller decides where the message goes.
    optind = 0;
    opterr = 0;
    bool help = false;
    bool version = false;
    // getopt_long may permute argv; work on a copy of the pointers.
    std::vector<char*> args(argv, argv + argc);
    args.push_back(nullptr);
    for (;;) {
        // The argument getopt is about to look at (optind 0 asks it to start
        // afresh at 1); a cluster of short options keeps optind until its end.
        const std::size_t at = static_cast<std::size_t>(std::max(optind, 1));
        const int c = getopt_long(argc, args.data(), "+:h", long_options, nullptr);
        if (c == -1) break;
        switch (c) {
        case opt_help: help = true; break;
        case opt_version: version = true; break;
        case opt_dir:
            result.has_dir = true;
            result.dir = optarg;
            break;
        case opt_fullscreen: result.fullscreen = true; break;
        case ':':
            result.action = CommandLine::Action::bad_usage;
            result.error = std::string("option ") + args[static_cast<std::size_t>(optind - 1)] + " needs a folder";
            return result;
        default:
            result.action = CommandLine::Action::bad_usage;
            result.error = unrecognised_option(args[at], optopt, long_options);
            return result;
        }
    }
    if (optind < argc) {
        result.action = CommandLine::Action::bad_usage;
        result.error = std::string("unexpected argument ") + args[static_cast<std::size_t>(optind)];
        return result;
    }
    if (result.has_dir && result.dir.empty()) {
        result.action = CommandLine::Action::bad_usage;
        result.error = "option --dir needs a folder";
        return result;
    }
    if (help) {
        result.action = CommandLine::Action::help;
    } else if (version) {
        result.action = CommandLine::Action::version;
    }
    return result;
}

std::string usage_text(const std::string& program) {
    return "usage: " + program +
           " [--dir DIR] [--fullscreen]\n"
           "       " + program + " --help | --version\n"
           "A darts game: count 301 or 501 down to zero, double in and double out.\n"
           "\n"
           "  --dir DIR     play in DIR, which must hold asetus.dat, 301.dat and 501.dat\n"
           "  --fullscreen  start in fullscreen (Alt+Enter toggles)\n"
           "  -h, --help    show this help and exit\n"
           "  --version     show the version and exit\n"
           "\n"
           "Without --dir the game plays in $XDG_DATA_HOME/zelko (by default\n"
           "~/.local/share/zelko), making it and copying in any of the three files\n"
           "it lacks.\n";
}

std::string bad_usage_text(const std::string& program, const std::string& error) {
    return program + ": " + error + "\nTry '" + program + " --help' for more information.\n";
}

}  // namespace zelko::app
