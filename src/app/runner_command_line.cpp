// Options of the runner, parsed the ordinary GNU way (long options, "--"
// ending them, abbreviations of long names), stopping at the first operand
// so that everything after the script is the script's business to refuse.
#include "app/runner_command_line.hpp"

#include "app/getopt_messages.hpp"

#include <getopt.h>

#include <algorithm>
#include <optional>
#include <string_view>
#include <vector>

namespace zelko::app {

namespace {

// These are the values getopt_long returns, used as the switch's cases. The ones without a letter
// start at 256, above any character code, so they cannot clash with the letters or with the ':'
// and '?' that getopt returns for errors. The letters are not accepted as short options, as the
// option string names none.
enum : int {
    opt_dir = 'd',
    opt_out = 'o',
    opt_clock = 'c',
    opt_help = 'h',
    opt_version = 'V',
    opt_record = 256,
    opt_replay,
    opt_gif,
};

// The null flag in each row makes getopt_long return the row's last value instead of storing it.
// The row of zeros ends the table and must stay last.
const option long_options[] = {
    {"dir", required_argument, nullptr, opt_dir},
    {"out", required_argument, nullptr, opt_out},
    {"clock", required_argument, nullptr, opt_clock},
    {"record", required_argument, nullptr, opt_record},
    {"replay", required_argument, nullptr, opt_replay},
    {"gif", required_argument, nullptr, opt_gif},
    {"help", no_argument, nullptr, opt_help},
    {"version", no_argument, nullptr, opt_version},
    {nullptr, 0, nullptr, 0},
};

std::string long_name(int val) { return long_option_name(long_options, val); }

// "HH:MM:SS" (one or two digits each) as seconds since midnight.
std::optional<double> parse_clock(std::string_view text) {
    // Traced on "9:05:30": the fields become 9, 5 and 30, and the result is 32400 + 300 + 30 =
    // 32730.
    int fields[3] = {0, 0, 0};
    std::size_t pos = 0;
    for (int f = 0; f < 3; ++f) {
        if (f > 0) {
            if (pos >= text.size() || text[pos] != ':') return std::nullopt;
            ++pos;
        }
        int digits = 0;
        // Stops after two digits, so in "123:00:00" the 3 stands where a colon is due and the text
        // is refused.
        while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9' && digits < 2) {
            fields[f] = fields[f] * 10 + (text[pos] - '0');
            ++pos;
            ++digits;
        }
        if (digits == 0) return std::nullopt;
    }
    // Text left over after the seconds is refused, as are 24:00:00 and a leap second's 60.
    if (pos != text.size() || fields[0] > 23 || fields[1] > 59 || fields[2] > 59) return std::nullopt;
    return fields[0] * 3600.0 + fields[1] * 60.0 + fields[2];
}

// Starts from a fresh result, so options read before the mistake are not passed on.
RunnerCommandLine bad(std::string error) {
    RunnerCommandLine line;
    line.action = RunnerCommandLine::Action::bad_usage;
    line.error = std::move(error);
    return line;
}

}  // namespace

// Reads options in order and returns at the first mistake, or at --help or --version, without
// looking at what follows. Rules about options that exclude or need each other are checked after
// the loop, so the order in which they were given does not matter. A repeated option replaces its
// earlier value.
RunnerCommandLine parse_runner_command_line(int argc, char** argv) {
    RunnerCommandLine line;
    // line.clock alone cannot show that --clock was given, since the user may name the default
    // time; the check against --replay needs to know.
    bool clock_given = false;
    // getopt keeps its place in globals: start afresh, and say nothing
    // ourselves, so that the caller decides where the message goes.
    optind = 0;
    opterr = 0;
    // getopt_long may permute argv; work on a copy of the pointers.
    std::vector<char*> args(argv, argv + std::max(argc, 0));
    // Keeps the closing null pointer that an argv has after its last argument.
    args.push_back(nullptr);
    for (;;) {
        // The argument getopt is about to look at (optind 0 asks it to start
        // afresh at 1); a cluster of short options keeps optind until its end.
        const std::size_t at = static_cast<std::size_t>(std::max(optind, 1));
        // The "+" stops at the first operand instead of looking for options beyond it. The ":"
        // makes a missing argument come back as ':' rather than '?', so it gets its own message
        // below.
        const int c = getopt_long(argc, args.data(), "+:", long_options, nullptr);
        if (c == -1) break;
        switch (c) {
        case opt_dir:
        case opt_out:
            // "--dir=" passes getopt as an argument that is there but empty, so it has to be
            // caught here.
            if (*optarg == '\0') return bad("option " + long_name(c) + " needs a folder");
            (c == opt_dir ? line.dir : line.out) = optarg;
            // Once set it stays set, so an --out after --dir does not clear it.
            line.dir_given = line.dir_given || c == opt_dir;
            break;
        case opt_record:
        case opt_replay:
        case opt_gif:
            // An empty file name must not get through: further down, an empty string means that
            // the option was not given.
            if (*optarg == '\0') return bad("option " + long_name(c) + " needs a file");
            (c == opt_record ? line.record : c == opt_replay ? line.replay : line.gif) = optarg;
            break;
        case opt_clock:
            if (const auto clock = parse_clock(optarg)) {
                line.clock = *clock;
                clock_given = true;
            } else {
                return bad(std::string("bad --clock '") + optarg + "', expected HH:MM:SS");
            }
            break;
        case opt_help: line.action = RunnerCommandLine::Action::help; return line;
        case opt_version: line.action = RunnerCommandLine::Action::version; return line;
        case ':':
            // optopt holds the value of the option that lacks its argument. The last branch serves
            // --record, --replay and --gif; an option wanting something else needs a branch of its
            // own.
            return bad("option " + long_name(optopt) +
                       (optopt == opt_clock                                                   ? " needs a time HH:MM:SS"
                        : optopt == opt_dir || optopt == opt_out ? " needs a folder"
                                                                 : " needs a file"));
        // Takes unknown names, ambiguous abbreviations and an argument given to an option that has
        // none, such as "--help=x". The argument is found by the place noted before the call, as
        // optind may have moved past it.
        default: return bad(unrecognised_option(args[at], optopt, long_options));
        }
    }
    // Reading stopped at the first operand, so an option written after the script counts as a
    // second operand and ends here.
    if (argc - optind > 1) return bad("more than one script given");
    if (optind < argc) line.script = args[static_cast<std::size_t>(optind)];
    // Returns before the test for a missing script, because a replay can run without one.
    if (!line.replay.empty()) {
        // A replay's time and keys are the recording's.
        if (clock_given) return bad("--clock cannot go with --replay: the time is the recording's");
        if (!line.record.empty()) return bad("--record cannot go with --replay");
        line.action = RunnerCommandLine::Action::replay;
        return line;
    }
    // Getting this far means there is no --replay, so --gif has nothing to draw from.
    if (!line.gif.empty()) return bad("--gif goes only with --replay");
    if (optind >= argc) return bad("no script given");
    return line;
}

// The text is written by hand and not built from long_options, so a new option has to be added in
// both. The two usage lines mirror the checks that end the parser: a run needs a script, while for
// a replay it is optional and --clock and --record are left out.
std::string runner_usage_text(const std::string& program) {
    return "usage: " + program +
           " [--dir DIR] [--out DIR] [--clock HH:MM:SS] [--record FILE] SCRIPT\n"
           "       " + program + " --replay FILE [--dir DIR] [--out DIR] [--gif FILE] [SCRIPT]\n"
           "Runs the game on virtual time with keys from SCRIPT, writing its shots,\n"
           "final.png (final.txt for a text screen) and sound.log into the out folder.\n"
           "With --replay, plays a recorded run again instead, checking every frame.\n"
           "\n"
           "  --dir DIR           the game's folder, holding asetus.dat, 301.dat and 501.dat\n"
           "                      (default: the current directory); for a replay, a folder\n"
           "                      without them, made when missing, where the recorded files\n"
           "                      are put (default: a private folder, removed afterwards)\n"
           "  --out DIR           where shots and the sound log go (default: the current directory)\n"
           "  --clock HH:MM:SS    the time of day at which the virtual clock starts (default 12:00:00)\n"
           "  --record FILE       write the run to FILE as a replay\n"
           "  --replay FILE       play the replay FILE; a SCRIPT may then hold only wait, shot\n"
           "                      and text lines, its waits counting the recording's time\n"
           "  --gif FILE          with --replay, write the replay as an animated GIF\n"
           "  --help              show this text and exit\n"
           "  --version           show the version and exit\n"
           "\n"
           "Exit status:\n"
           "  0  the game ended through its exit screen (or on SIGTERM, SIGINT, SIGHUP);\n"
           "     a replay matched its recording frame by frame to the end\n"
           "  1  the game ended in its fatal error report (the message also on standard error)\n"
           "  2  bad options, or a script that cannot be read or is wrong; a file that is no\n"
           "     replay, is damaged or of another format version\n"
           "  3  the script ended before the game did\n"
           "  4  a shot, a text, the sound log or the GIF could not be written (after a\n"
           "     fatal error report the status stays 1)\n"
           "  5  the replay diverged from its recording (the frame and time are named)\n"
           "  6  the recording stops before its run ended; it was played to its last record\n";
}

}  // namespace zelko::app
