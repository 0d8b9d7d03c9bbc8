// Drawing the dartboard, and a whole scripted 301 game on the script host.
//
//   build/<dir>/zelko_bench --benchmark_filter='board|game'
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>

#include "common/cp437.hpp"
#include "device/machine.hpp"
#include "device/screen.hpp"
#include "game/board.hpp"
#include "game/game.hpp"
#include "host/script/script_host.hpp"
#include "program/state.hpp"
#include "shell/shell.hpp"
#include "support/harness.hpp"

namespace {

using namespace zelko;

// drawboard on the black board area of the 640x480 screen, as the game loop
// redraws it at every visit with wipemarks on.
void BM_drawboard(benchmark::State& state) {
    host::ScriptHost host("");  // drawing never polls, so the empty script never ends the run
    device::install(host);
    const float mode = 301;
    gamescreen(mode);
    for (auto _ : state) {
        state.PauseTiming();
        fillbox(143, 0, 640, 480, 0);
        state.ResumeTiming();
        drawboard();
    }
}
BENCHMARK(BM_drawboard)->Unit(benchmark::kMillisecond)->Repetitions(10)->ReportAggregatesOnly(true);

// One 301 game from the main menu: the name, the countdown, double 20 to
// open, four treble 20, single 1, double 10 to finish in 11.0 s of virtual
// time, then back to the menu. The keys were found by steering the fixed
// generator; each comes within the aiming frame that takes it (virtual
// nanoseconds after the key before it).
// The finish time of the game below, in virtual seconds.
constexpr float kGameTime = 11.0f;

struct TimedKey {
    long long after_ns;
    const char* key;
};
constexpr TimedKey game_keys[] = {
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

std::string whole_game_script() {
    std::string script = "wait 0.5\nkey enter\nwait 0.5\ntype Matti\nkey enter\n";
    for (const TimedKey& k : game_keys) {
        char line[64];
        std::snprintf(line, sizeof line, "wait %lld.%09lld\nkey %s\n", k.after_ns / 1000000000, k.after_ns % 1000000000,
                      k.key);
        script += line;
    }
    return script + "wait 5\nkey enter\nwait 1\n";  // the key after the finish, then the menu
}

void BM_whole_301_game(benchmark::State& state) {
    const std::string script = whole_game_script();
    for (auto _ : state) {
        state.PauseTiming();
        auto dir = std::make_unique<testing::TempDir>();
        dir->copy_data();
        dir->write("asetus.dat", "poissa\r\n 301 \r\npoissa\r\npoissa\r\n");
        state.ResumeTiming();

        const auto run = testing::run_main(script, dir->path());

        state.PauseTiming();
        if (run.status != 3 || zelko::program::remaining != 0 || zelko::program::elapsed != kGameTime ||
            dir->read("301.dat").rfind("Matti\r\n", 0) != 0) {
            state.SkipWithError(("the scripted game did not finish as planned: " + std::to_string(zelko::program::remaining) + " left, " + std::to_string(zelko::program::elapsed) + " s").c_str());
            break;
        }
        dir.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_whole_301_game)->Unit(benchmark::kMillisecond)->Repetitions(10)->ReportAggregatesOnly(true);

}  // namespace
