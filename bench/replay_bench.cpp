// Replays: what recording costs, how much it writes, and how fast a replay
// plays and becomes an animation.
//
//   build/<dir>/zelko_bench --benchmark_filter=Replay
//
// The game is the real program on the script host: the name typed, then a
// minute of aiming without a throw, then Esc. BM_ReplayAiming/plain and
// /recorded run it without and with the recording host (its file in
// memory); the difference per aiming frame is the recording's cost. The
// script host's virtual clock reads the same every run and every 0.5 ms,
// so its bytes per minute are not a window's; the window's are measured
// with the real game (bench/README.md). BM_ReplayKeptFrame is the frame's
// CRC alone for an aiming frame; BM_ReplayPlay and BM_ReplayGif play the
// recorded minute back headless, the second also writing its GIF.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

#include "host/logic/kept_frame.hpp"
#include "host/logic/recording_host.hpp"
#include "host/logic/replay_host.hpp"
#include "host/logic/replay_watchers.hpp"
#include "host/script/script_host.hpp"
#include "support/harness.hpp"

namespace {

namespace fs = std::filesystem;
using namespace zelko;
using zelko::testing::TempDir;

constexpr double noon = 12 * 3600.0;
constexpr double aiming_seconds = 60;
const std::string minute_of_aiming =
    "key enter\nwait 0.5\ntype Bench\nkey enter\nwait 3\nwait 60\nkey esc\nwait 1\n";

using host::replay::MemorySink;
using zelko::testing::run_main_on;

constexpr const char* data_files[] = {"asetus.dat", "301.dat", "501.dat"};

host::replay::ReplayHeader header_of(const fs::path& dir) {
    return host::replay::header_for(dir, data_files, "2.1", 0, host::replay::to_us(noon));
}

// Counts the aiming frames: the frames shown in the game's mode.
struct FrameCount final : host::ReplayWatcher {
    int frames = 0;
    void frame_shown(const host::FrameView& f, double) override { frames += f.mode == 12; }
};

// The minute recorded once, for the replays.
const std::vector<std::uint8_t>& recorded_minute() {
    static const std::vector<std::uint8_t> bytes = [] {
        TempDir dir;
        dir.copy_data();
        host::ScriptHost script(minute_of_aiming, host::ScriptOptions{dir.path(), false, noon});
        MemorySink sink;
        {
            host::RecordingHost recorder(script, header_of(dir.path()), {&sink});
            run_main_on(recorder, dir.path());
        }
        return sink.bytes;
    }();
    return bytes;
}

void BM_ReplayAiming(benchmark::State& state) {
    const bool record = state.range(0) != 0;
    TempDir dir;
    dir.copy_data();
    std::size_t bytes = 0;
    for (auto _ : state) {
        host::ScriptHost script(minute_of_aiming, host::ScriptOptions{dir.path(), false, noon});
        if (record) {
            MemorySink sink;
            {
                host::RecordingHost recorder(script, header_of(dir.path()), {&sink});
                benchmark::DoNotOptimize(run_main_on(recorder, dir.path()));
            }
            bytes = sink.bytes.size();
        } else {
            benchmark::DoNotOptimize(run_main_on(script, dir.path()));
        }
    }
    // The frames of the minute, counted on a replay of it.
    const host::replay::ReplayFile file = host::replay::parse_replay(recorded_minute());
    FrameCount count;
    {
        TempDir play;
        std::string error;
        host::replay::put_files(file.header, play.path(), error);
        host::ReplayHost replay(file, {&count});
        run_main_on(replay, play.path());
    }
    state.counters["aiming_frames"] = count.frames;
    state.counters["per_frame_us"] =
        benchmark::Counter(static_cast<double>(count.frames), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    if (record) state.counters["bytes_per_minute"] = static_cast<double>(bytes) * 60 / aiming_seconds;
}
BENCHMARK(BM_ReplayAiming)->ArgName("recorded")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// One aiming frame's CRC: the time printed again, the cross-hair moved.
void BM_ReplayKeptFrame(benchmark::State& state) {
    std::vector<std::uint8_t> pixels(640 * 480, 0);
    std::vector<std::uint8_t> palette(768, 21);
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>((i / 640 + i % 640) % 16);
    host::FrameView f;
    f.mode = 12;
    f.width = 640;
    f.height = 480;
    f.pixels = pixels;
    f.palette = palette;
    f.palette_size = 16;
    host::KeptFrame kept;
    kept.update(f);
    int frame = 0;
    for (auto _ : state) {
        ++frame;
        const int cx = 200 + frame % 300, cy = 100 + (frame * 7) % 300;
        for (int d = -5; d <= 5; ++d) {
            pixels[static_cast<std::size_t>((cy + d) * 640 + cx + d)] ^= 15;
            pixels[static_cast<std::size_t>((cy - d) * 640 + cx + d)] ^= 15;
        }
        for (int y = 144; y < 160; ++y) pixels[static_cast<std::size_t>(y * 640 + 56 + frame % 24)] ^= 7;
        benchmark::DoNotOptimize(kept.update(f));
    }
}
BENCHMARK(BM_ReplayKeptFrame)->Unit(benchmark::kMicrosecond);

void BM_ReplayPlay(benchmark::State& state, bool gif) {
    const host::replay::ReplayFile file = host::replay::parse_replay(recorded_minute());
    std::size_t gif_bytes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        TempDir play;
        std::string error;
        host::replay::put_files(file.header, play.path(), error);
        state.ResumeTiming();
        host::GifWatch watch(false);
        std::vector<host::ReplayWatcher*> watchers;
        if (gif) watchers.push_back(&watch);
        host::ReplayHost replay(file, watchers);
        run_main_on(replay, play.path());
        if (replay.outcome() != host::ReplayHost::Outcome::finished) state.SkipWithError(replay.message().c_str());
        gif_bytes = watch.gif().size();
    }
    if (gif) state.counters["gif_bytes"] = static_cast<double>(gif_bytes);
}
BENCHMARK_CAPTURE(BM_ReplayPlay, Minute, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ReplayPlay, MinuteWithGif, true)->Unit(benchmark::kMillisecond);

}  // namespace
