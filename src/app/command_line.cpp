// Options of the game, parsed the ordinary GNU way (long options, "--"
// ending them, abbreviations of long names).
#include "app/command_line.hpp"

#include <getopt.h>

#include <algorithm>
#include <vector>

#include "app/getopt_messages.hpp"

namespace zelko::app {

// Turns argv into one CommandLine in two stages. The loop collects values and flags, returning at
// once on an option getopt refuses; the checks after it settle what the options mean together.
// Their order decides which answer wins, so a refused option or a stray argument is reported even
// when --help is also given.
CommandLine parse_command_line(int argc, char** argv) {
    enum : int {
        // These are the values getopt_long hands back. The ones from 256 up lie outside the range
        // of a character, so they cannot clash with a short option's letter.
        opt_help = 'h',
        opt_version = 'V',
        opt_dir = 'd',
        opt_fullscreen = 'f',
        opt_record = 256,
        opt_replay,
        opt_list_replays,
    };
    // The null third field makes getopt_long return the fourth. The zero entry ends the table for
    // getopt and for long_option_name alike.
    static const option long_options[] = {
        {"help", no_argument, nullptr, opt_help},
        {"version", no_argument, nullptr, opt_version},
        {"dir", required_argument, nullptr, opt_dir},
        {"fullscreen", no_argument, nullptr, opt_fullscreen},
        {"record", required_argument, nullptr, opt_record},
        {"replay", required_argument, nullptr, opt_replay},
        {"list-replays", no_argument, nullptr, opt_list_replays},
        {nullptr, 0, nullptr, 0},
    };

    // The action starts as play, which stands unless something below replaces it.
    CommandLine result;
    // getopt keeps its place in globals: start afresh, and say nothing
    // ourselves, so that the caller decides where the message goes.
    optind = 0;
    opterr = 0;
    bool help = false;
    bool version = false;
    bool list = false;
    bool record_given = false, replay_given = false;
    // getopt_long may permute argv; work on a copy of the pointers.
    std::vector<char*> args(argv, argv + argc);
    // Keeps the null that ends argv, which the copy of argc pointers leaves out.
    args.push_back(nullptr);
    for (;;) {
        // The argument getopt is about to look at (optind 0 asks it to start
        // afresh at 1); a cluster of short options keeps optind until its end.
        const std::size_t at = static_cast<std::size_t>(std::max(optind, 1));
        // The "+" stops at the first argument that is no option, and the ":" makes a missing value
        // come back as ':' instead of '?'. Only h is a short option: -V, -d and -f are refused
        // despite their letters in the enum.
        const int c = getopt_long(argc, args.data(), "+:h", long_options, nullptr);
        if (c == -1) break;
        switch (c) {
        case opt_help: help = true; break;
        case opt_version: version = true; break;
        case opt_dir:
            result.has_dir = true;
            // Copied out of argv; when the option is repeated, the last value wins.
            result.dir = optarg;
            break;
        case opt_fullscreen: result.fullscreen = true; break;
        case opt_record:
            result.record = optarg;
            record_given = true;
            break;
        case opt_replay:
            result.replay = optarg;
            replay_given = true;
            break;
        case opt_list_replays: list = true; break;
        // Here optopt holds the value of the option left without its argument, so a final "--dir"
        // gives "option --dir needs a folder". Only three options take a value, which leaves
        // --replay for the last wording.
        case ':':
            result.action = CommandLine::Action::bad_usage;
            result.error = "option " + long_option_name(long_options, optopt) +
                           (optopt == opt_dir ? " needs a folder" : optopt == opt_record ? " needs a file"
                                                                                          : " needs a file or MODE:PLACE");
            return result;
        default:
            result.action = CommandLine::Action::bad_usage;
            // An ambiguous abbreviation ends here too: "--re" fits both --record and --replay, and
            // is reported as unrecognised.
            result.error = unrecognised_option(args[at], optopt, long_options);
            return result;
        }
    }
    // Compared with argc, not args.size(), which also counts the added null. For "foo --help"
    // parsing stops at foo, and foo is what gets reported.
    if (optind < argc) {
        result.action = CommandLine::Action::bad_usage;
        result.error = std::string("unexpected argument ") + args[static_cast<std::size_t>(optind)];
        return result;
    }
    // Changes result itself and returns a copy; fields already filled in stay as they were, so the
    // action must be looked at first.
    auto bad = [&](std::string error) {
        result.action = CommandLine::Action::bad_usage;
        result.error = std::move(error);
        return result;
    };
    // "--dir=" gets past getopt with an empty value. Being checked before help, it is an error
    // even beside --help, while an empty --record or --replay is not.
    if (result.has_dir && result.dir.empty()) return bad("option --dir needs a folder");
    if (help) {
        result.action = CommandLine::Action::help;
        return result;
    }
    if (version) {
        result.action = CommandLine::Action::version;
        return result;
    }
    // The flags tell an empty value from an option not given, as both leave the string empty. Past
    // these two checks, an empty string means the option was absent.
    if (record_given && result.record.empty()) return bad("option --record needs a file");
    if (replay_given && result.replay.empty()) return bad("option --replay needs a file or MODE:PLACE");
    if (list) {
        // The kept replays are those of the player's folder, and only listed.
        if (result.has_dir) return bad("--list-replays cannot go with --dir: nothing is kept there");
        if (!result.replay.empty() || !result.record.empty()) return bad("--list-replays goes alone");
        result.action = CommandLine::Action::list_replays;
        return result;
    }
    if (!result.replay.empty()) {
        // A replay plays in a private folder of its own and records nothing.
        if (result.has_dir) return bad("--replay cannot go with --dir: a replay plays in a private folder");
        if (!result.record.empty()) return bad("--record cannot go with --replay");
        // The fullscreen choice is kept, as a replay can be shown that way too.
        result.action = CommandLine::Action::replay;
    }
    return result;
}

// The options are written out by hand here, so a change to long_options needs the same change in
// this text.
std::string usage_text(const std::string& program) {
    return "usage: " + program +
           " [--dir DIR] [--fullscreen] [--record FILE]\n"
           "       " + program + " --replay FILE|MODE:PLACE [--fullscreen]\n"
           "       " + program + " --list-replays\n"
           "       " + program + " --help | --version\n"
           "A darts game: count 301 or 501 down to zero, double in and double out.\n"
           "\n"
           "  --dir DIR           play in DIR, which must hold asetus.dat, 301.dat and 501.dat\n"
           "  --fullscreen        start in fullscreen (Alt+Enter toggles)\n"
           "  --record FILE       write the session to FILE as a replay\n"
           "  --replay FILE       watch a replay at its recorded pace (Esc stops it);\n"
           "  --replay MODE:PLACE the kept replay of that place in a TOP-5 list (301:1)\n"
           "  --list-replays      list the kept replays: mode, place, name, time, date\n"
           "  -h, --help          show this help and exit\n"
           "  --version           show the version and exit\n"
           "\n"
           "Without --dir the game plays in $XDG_DATA_HOME/zelko (by default\n"
           "~/.local/share/zelko), making it and copying in any of the three files\n"
           "it lacks. There replays/last.zrp keeps the latest session, and each time\n"
           "that enters a TOP-5 list keeps the replay of its game.\n";
}

// The error comes without the program's name or a line end; both are added here.
std::string bad_usage_text(const std::string& program, const std::string& error) {
    return program + ": " + error + "\nTry '" + program + " --help' for more information.\n";
}

}  // namespace zelko::app
