// The game's command line: what the player asked for, parsed with
// getopt_long. Nothing here touches the file system or opens a window.
#pragma once

#include <string>

namespace zelko::app {

struct CommandLine {
    enum class Action { play, replay, list_replays, help, version, bad_usage };
    Action action = Action::play;
    bool has_dir = false;  // --dir DIR: play in DIR as it stands
    std::string dir;
    bool fullscreen = false;
    std::string record;  // --record FILE: the session written to FILE as a replay
    std::string replay;  // --replay FILE or MODE:PLACE (Action::replay)
    std::string error;   // for bad_usage: what was wrong, one line
};

// Parses argv (argv[0] is the program's name). Safe to call more than once.
CommandLine parse_command_line(int argc, char** argv);

// The usage text, for --help.
std::string usage_text(const std::string& program);

// What bad usage prints on standard error, as GNU tools do: what was wrong,
// then where the usage is.
std::string bad_usage_text(const std::string& program, const std::string& error);

// The version is the build's project version (CMakeLists.txt), written there once.
inline constexpr const char* version_text = "zelko " ZELKO_VERSION "\n";

}  // namespace zelko::app
