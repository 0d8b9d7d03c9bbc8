// The PC speaker's square wave.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "host/logic/square_wave.hpp"

namespace zelko::host {
namespace {

std::vector<std::int16_t> play(SquareWave& w, std::size_t n) {
    std::vector<std::int16_t> out(n);
    w.render({out.data(), n});
    return out;
}

TEST(SquareWave, SquareWaveHasTheNotesPitchAndLengthThenSilence) {
    // Given a 1000 Hz tone of 10 ms at 48000 samples a second
    SquareWave w(48000, 8000);
    w.queue(1000, 0.010);
    EXPECT_EQ(w.pending_samples(), 480);
    // When it plays, with some time after it
    const auto out = play(w, 600);
    // Then it is 24 samples high, 24 low, ten times over, then silence
    for (std::size_t i = 0; i < 480; ++i) ASSERT_EQ(out[i], (i % 48) < 24 ? 8000 : -8000) << i;
    for (std::size_t i = 480; i < 600; ++i) ASSERT_EQ(out[i], 0) << i;
    EXPECT_EQ(w.pending_samples(), 0);
}

TEST(SquareWave, ConsecutiveTonesJoinWithoutAPhaseJump) {
    // Given a tone cut into two pieces, and the same tone in one piece
    SquareWave split(44100, 8000), whole(44100, 8000);
    split.queue(523, 0.0123);
    split.queue(523, 0.0311);
    whole.queue(523, 0.0434);
    // Then they sound the same
    EXPECT_EQ(play(split, 2000), play(whole, 2000));
}

TEST(SquareWave, RestsAreSilentButTakeTheirTimeAndLengthsDoNotDrift) {
    SquareWave w(48000, 8000);
    // Note strings play each note for 7/8 and rest for 1/8 of its length
    for (int i = 0; i < 100; ++i) {
        w.queue(262, 0.0625 * 7 / 8);
        w.queue(0, 0.0625 / 8);
    }
    EXPECT_EQ(w.pending_samples(), 300000);  // 6.25 s exactly, not 100 rounded pieces
    const auto out = play(w, 3000);
    for (std::size_t i = 2625; i < 3000; ++i) ASSERT_EQ(out[i], 0) << i;  // the first rest
    EXPECT_EQ(w.pending_samples(), 297000);
}

TEST(SquareWave, ToneQueuedAfterSilenceIsTimedFromNow) {
    SquareWave w(48000, 8000);
    w.queue(440, 0.001);
    play(w, 5000);  // the tone, then a long silence
    w.queue(440, 0.002);
    EXPECT_EQ(w.pending_samples(), 96);
    const auto out = play(w, 96);
    EXPECT_EQ(out[0], 8000);  // starts at once, at the start of a period
    EXPECT_EQ(w.pending_samples(), 0);
}

TEST(SquareWave, TonesAboveHalfTheSampleRateDoNotAliasIntoLoudTones) {
    // A 32767 Hz tone cannot be played at 48000 samples a second; it should
    // come out quiet rather than as a loud low-pitched alias.
    SquareWave w(48000, 8000);
    w.queue(32767, 0.1);
    int peak = 0;
    for (const std::int16_t v : play(w, 4800)) peak = std::max(peak, std::abs(static_cast<int>(v)));
    EXPECT_LT(peak, 8000 / 2);
}

}  // namespace
}  // namespace zelko::host
