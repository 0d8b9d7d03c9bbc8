// Whole scripted screens: the real program on the script host, from its
// start to the end of the script, in a folder holding the delivered files.
// Virtual time costs nothing; what is measured is the program's own work
// (drawing, the menus' busy loops, the files) for that stretch of play.
//
//   build/<dir>/zelko_bench --benchmark_filter=Program
#include <benchmark/benchmark.h>

#include <string>

#include "support/harness.hpp"

namespace {

using zelko::testing::run_main;
using zelko::testing::TempDir;

void BM_Program(benchmark::State& state, const std::string& script) {
    TempDir dir;
    dir.copy_data();
    for (auto _ : state) {
        const auto run = run_main(script, dir.path());
        benchmark::DoNotOptimize(run.status);
    }
}

// Start-up: the title picture, the settings file, the main menu drawn; the
// script ends at the menu's first poll.
BENCHMARK_CAPTURE(BM_Program, StartupToMainMenu, std::string(""))->Unit(benchmark::kMillisecond);

// One second of virtual time idling in the main menu (its busy poll loop).
BENCHMARK_CAPTURE(BM_Program, MainMenuIdleOneSecond, std::string("wait 1\n"))->Unit(benchmark::kMillisecond);

// Into the settings menu and straight back ("Takaisin..."), the settings
// file rewritten unchanged.
BENCHMARK_CAPTURE(BM_Program, SettingsVisit,
                  std::string("key down\nwait 0.1\nkey enter\nwait 0.2\nkey up\nwait 0.1\nkey enter\nwait 0.2\n"))
    ->Unit(benchmark::kMillisecond);

// Both instruction pages and the title drawn again.
BENCHMARK_CAPTURE(BM_Program, Instructions,
                  std::string("key down\nkey down\nwait 0.1\nkey enter\nwait 0.5\nkey enter\nwait 0.5\n"
                              "key enter\nwait 0.5\n"))
    ->Unit(benchmark::kMillisecond);

// Both TOP-5 pages, each best-times file read.
BENCHMARK_CAPTURE(BM_Program, Top5Pages,
                  std::string("key up\nkey up\nwait 0.1\nkey enter\nwait 0.5\nkey enter\nwait 0.5\nkey enter\n"
                              "wait 0.5\n"))
    ->Unit(benchmark::kMillisecond);

// A game: the game screen and board, a name typed, the countdown, five
// seconds of aiming, Esc, and the title with the TOP-5 list after it.
BENCHMARK_CAPTURE(BM_Program, GameAbandoned,
                  std::string("key enter\nwait 0.5\ntype Bench\nkey enter\nwait 8\nkey esc\nwait 0.5\n"))
    ->Unit(benchmark::kMillisecond);

}  // namespace
