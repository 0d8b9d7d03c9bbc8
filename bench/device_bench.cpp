// The drawing primitives on the software VGA.
#include <benchmark/benchmark.h>

#include "device/machine.hpp"
#include "device/screen.hpp"
#include "host/script/script_host.hpp"

namespace {

using namespace zelko;

// Gives each benchmark its own script host, installed and switched to the wanted mode before the
// timed loop starts, so none of that set-up is measured. The host is a member, so it is built
// before the constructor body installs it and lives as long as the drawing that goes through it.
struct Screen {
    host::ScriptHost host{"wait 1000000\n"};
    explicit Screen(float mode) {
        device::install(host);
        setmode(mode);
    }
};

void BM_drawline(benchmark::State& state) {
    Screen screen(12);
    for (auto _ : state) drawline(143, 0, 639, 479, 7);
}
BENCHMARK(BM_drawline);

void BM_fillbox_board_area(benchmark::State& state) {
    Screen screen(12);
    float colour = 0;
    for (auto _ : state) {
        fillbox(143, 0, 640, 480, colour);
        // Swaps between 0 and 1, so no fill repeats the colour the one before it used.
        colour = 1 - colour;
    }
}
BENCHMARK(BM_fillbox_board_area);

void BM_drawcircle(benchmark::State& state) {
    Screen screen(12);
    for (auto _ : state) drawcircle(395, 240, 170, 7);
}
BENCHMARK(BM_drawcircle);

void BM_floodfill_disc(benchmark::State& state) {
    Screen screen(12);
    // The outline has colour 7, the border the fill is given; the fill colours 1 and 2 differ from
    // it, so the disc stays closed on every pass.
    drawcircle(395, 240, 170, 7);
    float colour = 1;
    for (auto _ : state) {
        floodfill(395, 240, colour, 7);
        colour = colour == 1 ? 2 : 1;
    }
}
BENCHMARK(BM_floodfill_disc);

void BM_printtext_row(benchmark::State& state) {
    Screen screen(12);
    const std::string line(80, 'x');
    for (auto _ : state) {
        // Puts the cursor back each time, so that every pass prints from the same place.
        movecursor(10, 1);
        printtext(line, LineEnd::no);
    }
}
BENCHMARK(BM_printtext_row);

void BM_capture_and_put_crosshair(benchmark::State& state) {
    Screen screen(12);
    blockbuffer block(101);
    for (auto _ : state) {
        captureblock(300, 200, 312, 212, block);
        putblock(300, 200, block, put_copy);
    }
}
BENCHMARK(BM_capture_and_put_crosshair);

}  // namespace
