// Scripts of whole sessions for the tests and benchmarks that run the real
// program from its start: a finished 301 game, and a session touching every
// kind of screen.
#pragma once

#include <cstdio>
#include <string>

namespace zelko::testing {

// One 301 game from the main menu: the name, the countdown, double 20 to
// open, four treble 20, single 1, double 10 to finish in 11.0 s of virtual
// time, then back to the menu. The keys were found by steering the fixed
// generator; each comes within the aiming frame that takes it (virtual
// nanoseconds after the key before it).
// The finish time of the game below, in virtual seconds.
inline constexpr float kGameTime = 11.0f;

struct TimedKey {
    long long after_ns;
    const char* key;
};
inline constexpr TimedKey game_keys[] = {
    {3178000000, "left"}, {34500000, "left"}, {55000000, "up"}, {55000000, "up"}, {54500000, "up"},
    {55000000, "up"}, {55000000, "up"}, {1208500000, "enter"}, {51000000, "right"}, {4000000, "right"},
    {55000000, "right"}, {54500000, "right"}, {55000000, "up"}, {55000000, "up"}, {55000000, "up"},
    {55000000, "up"}, {55000000, "up"}, {1098500000, "enter"}, {55000000, "left"}, {54500000, "up"},
    {55000000, "up"}, {55000000, "up"}, {55000000, "up"}, {55000000, "up"}, {1592500000, "enter"},
    {1119000000, "right"}, {34500000, "right"}, {55000000, "right"}, {55000000, "right"}, {55000000, "right"},
    {55000000, "up"}, {1428000000, "enter"}, {51000000, "left"}, {4000000, "left"}, {55000000, "left"},
    {54500000, "left"}, {55000000, "left"}, {55000000, "down"}, {55000000, "down"}, {55000000, "down"},
    {55000000, "down"}, {55000000, "down"}, {494000000, "enter"}, {51000000, "left"}, {4000000, "left"},
    {55000000, "left"}, {55000000, "left"}, {55000000, "left"}, {54500000, "up"}, {55000000, "up"},
    {55000000, "up"}, {55000000, "up"}, {55000000, "enter"}, {1153500000, "down"}, {55000000, "down"},
    {54500000, "down"}, {55000000, "down"}, {55000000, "down"}, {384500000, "enter"}
};

inline std::string whole_game_script() {
    std::string script = "wait 0.5\nkey enter\nwait 0.5\ntype Matti\nkey enter\n";
    for (const TimedKey& k : game_keys) {
        char line[64];
        std::snprintf(line, sizeof line, "wait %lld.%09lld\nkey %s\n", k.after_ns / 1000000000, k.after_ns % 1000000000,
                      k.key);
        script += line;
    }
    return script + "wait 5\nkey enter\nwait 1\n";  // the key after the finish, then the menu
}

// A session: the sound turned off and the settings saved, a game with a
// name, two darts thrown and Esc, the TOP-5 lists, and the exit screen.
// Its shots come at quiet moments.
inline constexpr const char* session_script =
    "wait 1\nshot menu\n"
    "key down enter\nwait 1\nshot settings\n"
    "key enter\nwait 0.5\nkey up\nwait 0.5\nkey enter\nwait 1\nshot saved\n"
    "key up enter\nwait 1\ntype Testi\nwait 0.5\nshot name\nkey enter\nwait 3\nshot aiming\n"
    "key enter\nwait 3\nkey left left\nwait 1\nkey enter\nwait 3\nshot darts\n"
    "key esc\nwait 2\nshot after\nkey enter\nwait 1\nkey enter\nwait 1\nshot back\n"
    "key up\nwait 0.5\nkey enter\nwait 5\n";
inline constexpr const char* session_shots[] = {"menu", "settings", "saved", "name", "aiming",
                                                "darts", "after", "back", "final"};

// A script without its key and type lines: its waits, shots and texts at
// the same moments, for a replay of the run.
inline std::string without_keys(const std::string& script) {
    std::string out;
    std::size_t start = 0;
    while (start < script.size()) {
        std::size_t end = script.find('\n', start);
        if (end == std::string::npos) end = script.size();
        const std::string line = script.substr(start, end - start);
        if (!line.starts_with("key ") && !line.starts_with("type ")) out += line + "\n";
        start = end + 1;
    }
    return out;
}

}  // namespace zelko::testing
