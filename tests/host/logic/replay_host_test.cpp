// Recording a run and playing it again: the program gets the same answers
// and keys at the same calls, every frame is checked, and a program that
// goes otherwise, a cut recording or a kept part end the way they should.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "host/logic/recording_host.hpp"
#include "host/logic/replay_host.hpp"
#include "replay_fakes.hpp"

namespace zelko::host {
namespace {

using testing::FakeMachine;
using testing::planned;
using testing::play;
using testing::Played;
using testing::PlannedHost;
using testing::record;
using testing::Recorded;
using testing::Variant;

// Notes what a watcher is told.
struct Tally final : ReplayWatcher {
    std::vector<std::string> events;
    void frame_shown(const FrameView& f, double) override { events.push_back("frame " + std::to_string(f.pixels[0])); }
    void mark(double) override { events.push_back("mark"); }
    void tone(double hz, double) override { events.push_back("tone " + std::to_string(static_cast<int>(hz))); }
    void finish(int status, double) override { events.push_back("finish " + std::to_string(status)); }
};

TEST(ReplayHost, ARecordedRunPlaysAgainWithTheSameAnswersKeysAndEnd) {
    struct Case {
        const char* what;
        int end_at;  // the host ends the run in this call (a closed window), or never
    };
    for (const Case& c : {Case{"ended by the program", -1}, Case{"ended by the host", 30}}) {
        SCOPED_TRACE(c.what);
        // Given a run recorded on a planned host: keys, a tone and its wait, a save
        PlannedHost inner = planned();
        inner.end_at = c.end_at;
        const Recorded rec = record(inner);
        ASSERT_FALSE(rec.log.seen.empty());

        // When it is played again on no host at all
        Tally tally;
        const Played p = play(rec.bytes, {&tally});

        // Then the program saw exactly the same, and the replay matched to the end
        EXPECT_EQ(p.log.seen, rec.log.seen);
        EXPECT_EQ(p.log.status, rec.log.status);
        EXPECT_EQ(p.outcome, ReplayHost::Outcome::finished) << p.message;
        EXPECT_EQ(p.status, 0);
        EXPECT_EQ(tally.events.back(), "finish " + std::to_string(rec.log.status));
    }
}

TEST(ReplayHost, TheProgramGetsTheClockAsRecordedToTheMicrosecond) {
    PlannedHost inner = planned();
    inner.now = 43200.0123456789;
    replay::MemorySink sink;
    RecordingHost recorder(inner, testing::small_header(), {&sink});
    FakeMachine m;
    recorder.attach(m);
    const double t = recorder.time_of_day();
    EXPECT_EQ(t, replay::from_us(replay::to_us(43200.0123456789)));
    EXPECT_NEAR(t, 43200.0123456789, 5e-7);
}

TEST(ReplayHost, FramesAreCheckedWhereShownAndAStrayFrameIsNamedWithItsTime) {
    // Given a recorded run, and the number of the frame where its sixth
    // frame's pixel (colour 6 at 5,0) first shows
    const Recorded rec = record();
    struct FirstShown final : ReplayWatcher {
        int frames = 0, sixth = 0;
        void frame_shown(const FrameView& f, double) override {
            ++frames;
            if (sixth == 0 && f.pixels[5] == 6) sixth = frames;
        }
    } first;
    ASSERT_EQ(play(rec.bytes, {&first}).outcome, ReplayHost::Outcome::finished);
    ASSERT_GT(first.sixth, 0);

    // When the program draws another colour in its sixth frame
    Variant odd;
    odd.odd_frame = 5;
    const Played p = play(rec.bytes, {}, odd);

    // Then the replay diverged there, with the frame's number and recorded time
    EXPECT_EQ(p.outcome, ReplayHost::Outcome::diverged);
    EXPECT_EQ(p.status, 5);
    EXPECT_NE(p.message.find("frame " + std::to_string(first.sixth) + ","), std::string::npos) << p.message;
    EXPECT_NE(p.message.find(" s into the recording"), std::string::npos) << p.message;
    EXPECT_NE(p.message.find("differs"), std::string::npos) << p.message;
}

TEST(ReplayHost, AProgramGoingAnotherWayDivergesInsteadOfRunningForever) {
    const Recorded rec = record();
    struct Case {
        const char* what;
        Variant v;
        const char* says;
    };
    Variant polls;
    polls.polls_from = 8;
    Variant shorter;
    shorter.frames = 5;
    Variant extra;
    extra.extra_reading = 3;
    const Case cases[] = {
        {"polls where it read the clock", polls, "goes on where the recording has a clock reading"},
        {"ends where it read the clock", shorter, "the run ended where the recording has a clock reading"},
        {"reads the clock where it showed a frame", extra, "asks for the time where the recording has a frame"},
    };
    for (const Case& c : cases) {
        const Played p = play(rec.bytes, {}, c.v);
        EXPECT_EQ(p.outcome, ReplayHost::Outcome::diverged) << c.what;
        EXPECT_NE(p.message.find(c.says), std::string::npos) << c.what << ": " << p.message;
    }
}

TEST(ReplayHost, ACutRecordingPlaysToItsLastCompleteRecordAndSaysSo) {
    // Given a recording cut in the middle of its stream (no finish)
    const Recorded rec = record();
    const std::size_t header = replay::encode_header(testing::small_header()).size();
    const std::vector<std::uint8_t> cut(rec.bytes.begin(),
                                        rec.bytes.begin() + static_cast<std::ptrdiff_t>(header + (rec.bytes.size() - header) / 2));

    // When it is played
    const Played p = play(cut);

    // Then it played the part it holds and ends as cut
    EXPECT_EQ(p.outcome, ReplayHost::Outcome::cut) << p.message;
    EXPECT_EQ(p.status, 6);
    EXPECT_NE(p.message.find("last complete record"), std::string::npos) << p.message;
    ASSERT_LT(p.log.seen.size(), rec.log.seen.size());
    for (std::size_t i = 0; i + 1 < p.log.seen.size(); ++i) EXPECT_EQ(p.log.seen[i], rec.log.seen[i]);
}

TEST(ReplayHost, AKeptPartStartsAtItsMarkAndEndsAfterItsLastCall) {
    // Given the part of a run kept at its save (frame 6), with a mark before
    // its fourth frame's record
    const Recorded rec = record();
    ASSERT_FALSE(rec.kept.empty());

    // When the kept part is played
    Tally tally;
    const Played p = play(rec.kept, {&tally});

    // Then the mark comes right before the fourth frame, and the part ends
    // after the save, matched all along
    EXPECT_EQ(p.outcome, ReplayHost::Outcome::kept_end) << p.message;
    EXPECT_EQ(p.status, 0);
    const auto mark = std::find(tally.events.begin(), tally.events.end(), "mark");
    ASSERT_NE(mark, tally.events.end());
    EXPECT_EQ(mark - tally.events.begin(), 3);
    EXPECT_EQ(std::count(tally.events.begin(), tally.events.end(), "tone 523"), 1);
    // The program saw what it saw when recorded up to the save, which it
    // never finished
    ASSERT_GE(p.log.seen.size(), 2u);
    const auto save = std::find(rec.log.seen.begin(), rec.log.seen.end(), "saved ''");
    EXPECT_EQ(std::vector<std::string>(p.log.seen.begin(), p.log.seen.end() - 1),
              std::vector<std::string>(rec.log.seen.begin(), save));
    EXPECT_EQ(p.log.seen.back(), "ended 0");
}

TEST(ReplayHost, LongQuietStretchesAreSyncedAndReplayExactly) {
    // Given a recording of 5000 quiet polls: a record at least every thousand calls
    PlannedHost inner;
    replay::MemorySink sink;
    {
        RecordingHost recorder(inner, testing::small_header(), {&sink});
        FakeMachine m;
        recorder.attach(m);
        for (int i = 0; i < 5000; ++i) recorder.on_poll(false);
        recorder.finish(0);
    }
    // Then a replay of as many polls matches
    const replay::ReplayFile file = replay::parse_replay(sink.bytes);
    ReplayHost host(file);
    FakeMachine m;
    host.attach(m);
    for (int i = 0; i < 5000; ++i) host.on_poll(false);
    host.finish(0);
    EXPECT_EQ(host.outcome(), ReplayHost::Outcome::finished) << host.message();
}

}  // namespace
}  // namespace zelko::host
