// The title picture as the main program draws it: a cleared 320x200 screen,
// then titlescreen (the small title read back pixel by pixel, enlarged,
// bevelled, recoloured, the credit line and the frame).
//
//   build/<dir>/zelko_bench --benchmark_filter=Titlescreen --benchmark_repetitions=10
#include <benchmark/benchmark.h>

#include "device/machine.hpp"
#include "device/screen.hpp"
#include "host/script/script_host.hpp"
#include "screens/screens.hpp"

namespace {

void BM_Titlescreen(benchmark::State& state) {
    zelko::host::ScriptHost host("");
    zelko::device::install(host);
    zelko::setmode(13);
    for (auto _ : state) {
        zelko::clearscreen();
        zelko::titlescreen();
        benchmark::DoNotOptimize(zelko::device::pixel(60, 20));
    }
}
BENCHMARK(BM_Titlescreen)->Unit(benchmark::kMicrosecond)->Repetitions(10)->ReportAggregatesOnly(true);

}  // namespace
