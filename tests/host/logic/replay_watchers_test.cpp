// Watching a replay: on a real host at the recorded pace (from the mark of a
// kept part on), stopped by Esc alone; and as an animated GIF from the mark.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "gif_decode.hpp"
#include "host/logic/recording_host.hpp"
#include "host/logic/replay_watchers.hpp"
#include "host/logic/vga_colour.hpp"
#include "replay_fakes.hpp"

namespace zelko::host {
namespace {

using testing::FakeMachine;
using testing::record;
using testing::Recorded;
using testing::run_program;

// A window on a clock of its own: a pause moves the clock on; it notes
// what its machine shows at each pause and posts the keys planned for a pause.
struct Window final : Host {
    Machine* machine = nullptr;
    double clock = 1000.0;
    std::vector<std::uint64_t> shown;   // the generation seen at each pause
    std::vector<double> tones;
    std::map<int, KeyPress> keys_at_pause;
    int pauses = 0;
    int finished = -1;

    void attach(Machine& m) override { machine = &m; }
    double time_of_day() override { return 0; }
    void on_poll(bool) override {}
    void on_clock_read(bool, double) override {}
    void wait_for_key() override {}
    void queue_tone(double hz, double) override { tones.push_back(hz); }
    double sound_pending() override { return 0; }
    void pause(double seconds) override {
        ++pauses;
        clock += seconds;
        shown.push_back(machine->frame().generation);
        if (const auto it = keys_at_pause.find(pauses); it != keys_at_pause.end()) machine->post_key(it->second);
    }
    void finish(int status) override { finished = status; }
};

struct Watched {
    ReplayHost::Outcome outcome;
    double start_clock, end_clock;
};

Watched watch(const std::vector<std::uint8_t>& bytes, Window& window, bool from_mark) {
    const replay::ReplayFile file = replay::parse_replay(bytes);
    PacedWatch paced(window, from_mark, [&] { return window.clock; });
    ReplayHost host(file, {&paced});
    FakeMachine m;
    Watched w{};
    w.start_clock = window.clock;
    run_program(host, m);
    w.outcome = host.outcome();
    w.end_clock = window.clock;
    return w;
}

TEST(PacedWatch, AReplayTakesItsRecordedTimeAndShowsEveryFrameWithItsSound) {
    // Given a recorded run
    const Recorded rec = record();

    // When it is watched on a window whose clock only pauses move on
    Window window;
    const Watched w = watch(rec.bytes, window, false);

    // Then it played to its end in its recorded time (a little more: the
    // last frame's refresh), showing frames as they came, and its tone
    EXPECT_EQ(w.outcome, ReplayHost::Outcome::finished);
    EXPECT_NEAR(w.end_clock - w.start_clock, rec.length + 0.1, 0.002);
    EXPECT_EQ(window.tones, std::vector<double>{523});
    EXPECT_GT(window.shown.size(), 10u);
    EXPECT_TRUE(std::is_sorted(window.shown.begin(), window.shown.end()));
    EXPECT_EQ(window.finished, 0);
}

TEST(PacedWatch, OnlyEscStopsIt) {
    const Recorded rec = record();
    struct Case {
        const char* what;
        KeyPress key;
        ReplayHost::Outcome want;
    };
    const Case cases[] = {
        {"a letter", KeyPress{'x', 0}, ReplayHost::Outcome::finished},
        {"Enter", key_enter, ReplayHost::Outcome::finished},
        {"Esc", key_esc, ReplayHost::Outcome::stopped},
    };
    for (const Case& c : cases) {
        Window window;
        window.keys_at_pause = {{3, c.key}};
        const Watched w = watch(rec.bytes, window, false);
        EXPECT_EQ(w.outcome, c.want) << c.what;
        if (c.want == ReplayHost::Outcome::stopped) {
            EXPECT_LE(window.pauses, 4) << c.what;
        }
    }
}

TEST(PacedWatch, AKeptPartRunsUnseenUpToItsMark) {
    // Given the kept part of a run, marked before its fourth frame
    const Recorded rec = record();
    struct Mark final : ReplayWatcher {
        double at = -1;
        void mark(double elapsed) override { at = elapsed; }
    } mark;
    const testing::Played plain = testing::play(rec.kept, {&mark});
    ASSERT_GT(mark.at, 0);

    // When it is watched from its mark
    Window window;
    const Watched w = watch(rec.kept, window, true);

    // Then the watching took the time from the mark on only (and the last
    // frame's refresh), the frames before it never shown
    EXPECT_EQ(w.outcome, ReplayHost::Outcome::kept_end);
    EXPECT_NEAR(w.end_clock - w.start_clock, plain.elapsed - mark.at + 0.1, 0.002);
    ASSERT_FALSE(window.shown.empty());
}

TEST(GifWatch, AnAnimationStartsAtTheMarkAndEndsOnTheLastFrame) {
    const Recorded rec = record();
    for (const bool from_mark : {false, true}) {
        SCOPED_TRACE(from_mark);
        const replay::ReplayFile file = replay::parse_replay(rec.kept);
        GifWatch gif(from_mark);
        ReplayHost host(file, {&gif});
        FakeMachine m;
        run_program(host, m);
        ASSERT_TRUE(gif.error().empty()) << gif.error();
        const testing::DecodedGif decoded = testing::decode_gif(gif.gif());
        // The kept part shows 7 frames up to its save; three come before the mark
        EXPECT_EQ(decoded.frames.size(), from_mark ? 4u : 7u);
        // and the last one is the screen the replay ended on
        const FrameView& last = host.shown().view();
        for (int x = 0; x < 8; ++x) {
            EXPECT_EQ(decoded.at(decoded.frames.size() - 1, x, 0)[0], scale_6_to_8(last.palette[last.pixels[static_cast<std::size_t>(x)] * 3u]));
        }
    }
}

}  // namespace
}  // namespace zelko::host
