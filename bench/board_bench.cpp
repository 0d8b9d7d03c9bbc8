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
#include "support/sessions.hpp"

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

using testing::kGameTime;
using testing::whole_game_script;

// One 301 game from the main menu, steered to its finish in 11.0 s of
// virtual time (support/sessions.hpp), then back to the menu.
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
