// The command line of zelko-headless, the program on the script host:
//
//   zelko-headless [--dir DIR] [--out DIR] [--clock HH:MM:SS] [--record FILE] SCRIPT
//   zelko-headless --replay FILE [--dir DIR] [--out DIR] [--gif FILE] [SCRIPT]
//
// parsed with getopt_long. Nothing here prints, touches the file system or
// runs anything; main says what is wrong and decides what happens.
#pragma once

#include <string>

namespace zelko::app {

struct RunnerCommandLine {
    enum class Action { run, replay, help, version, bad_usage };
    Action action = Action::run;
    std::string dir = ".";       // --dir: the game's folder
    bool dir_given = false;      // a replay without --dir plays in a private folder
    std::string out = ".";       // --out: where shots and the sound log go
    double clock = 12 * 3600.0;  // --clock: the start time of day, seconds since midnight
    std::string record;          // --record: the replay file to write, empty for none
    std::string replay;          // --replay: the replay file to play (Action::replay)
    std::string gif;             // --gif: with --replay, the animated GIF to write
    std::string script;          // the one operand (a replay's may be left out)
    std::string error;           // for bad_usage: what was wrong, one line
};

// Parses argv (argv[0] is the program's name). Options end at the script (or
// at "--"); --help and --version act where they stand, so what follows them
// is not looked at. Safe to call more than once.
RunnerCommandLine parse_runner_command_line(int argc, char** argv);

// The usage text with the exit statuses, for standard output (--help).
std::string runner_usage_text(const std::string& program);

// The version is the build's project version (CMakeLists.txt), written there once.
inline constexpr const char* runner_version_text = "zelko-headless " ZELKO_VERSION "\n";

}  // namespace zelko::app
