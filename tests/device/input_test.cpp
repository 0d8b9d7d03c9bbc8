// Keyboard, clock, generator and speaker.
#include <gtest/gtest.h>

#include <cmath>

#include "device_test_support.hpp"

namespace zelko {
namespace {

using testing::DeviceTest;
using testing::run_status;

class Input : public ::testing::Test, protected DeviceTest {};

TEST_F(Input, PollGivesOneOrTwoCharactersAndNeverWaits) {
    EXPECT_EQ(pollkey(), "");
    host.keys = {{'a', 0}, host::key_up, host::key_enter, host::key_esc, host::key_backspace};
    EXPECT_EQ(pollkey(), "a");
    // A key without a character arrives as a NUL and its scan code, 'H' for up. The length 2 is
    // needed: built from the literal alone, the string would stop at the NUL and be empty.
    EXPECT_EQ(pollkey(), std::string("\0H", 2));
    EXPECT_EQ(pollkey(), "\r");
    EXPECT_EQ(pollkey(), "\x1b");
    EXPECT_EQ(pollkey(), "\b");
    EXPECT_EQ(pollkey(), "");
}

TEST_F(Input, WaitKeyKeepsTheScanCodeForTheNextWaitAndHidesItFromPoll) {
    host.keys = {host::key_left};
    // Unlike a poll, a wait hands out one character per call, so the left arrow's NUL comes alone
    // and its "K" is held back.
    EXPECT_EQ(waitkey(), std::string(1, '\0'));
    host.keys = {{'x', 0}};
    EXPECT_EQ(pollkey(), "x");  // the waiting "K" is not seen by a poll
    EXPECT_EQ(pollkey(), "");
    EXPECT_EQ(waitkey(), "K");  // and comes at once, without a key
    EXPECT_EQ(run_status([] { waitkey(); }), 3);  // nothing left: the fake host ends the run
}

TEST_F(Input, TheBufferHoldsFifteenKeys) {
    host.keys.clear();
    for (int i = 0; i < 20; ++i) host.keys.push_back({static_cast<std::uint8_t>('a' + i), 0});
    EXPECT_EQ(pollkey(), "a");  // delivers all twenty; five are lost
    // Starts at 1 for the "a" already read, so the loop has to find the other 14 of the 15 keys
    // kept.
    int got = 1;
    while (!pollkey().empty()) ++got;
    EXPECT_EQ(got, 15);
}

TEST_F(Input, TheClockAdvancesInPcTimerTicksAndFallsBackAtMidnight) {
    host.step = 0.001;
    host.now = 3600.0;
    std::vector<float> readings;
    float last = -1;
    // The loop body sets no time, so it ends only because clock reads move host.now on. A tick
    // lasts 65536 / 1193182 = 0.0549 s, 18.2 to the second, hence 18 or 19 different readings.
    while (host.now < 3601.0) {
        const float t = clockseconds();
        if (t != last) readings.push_back(t);
        last = t;
    }
    EXPECT_GE(readings.size(), 18u);
    EXPECT_LE(readings.size(), 19u);
    for (std::size_t i = 1; i < readings.size(); ++i) {
        EXPECT_NEAR(readings[i] - readings[i - 1], 0.0549, 0.006);
    }

    // Any two readings a tick apart differ by more than 0.05 s, all day long,
    // so the aiming frame's wait ends at the next tick.
    for (double t : {0.0, 1000.0, 43200.0, 65535.9, 65536.0, 80000.0, 86397.0}) {
        host.now = t;
        float first = clockseconds();
        // Forty ticks are 2.2 s, so even the start at 86397 stays short of midnight. Above 65536 a
        // float moves in steps of 1/128 s: a difference of seven steps is 0.0547 and passes, six
        // would be 0.0469 and fail.
        for (int k = 0; k < 40; ++k) {
            host.now += 65536.0 / 1193182.0;
            const float next = clockseconds();
            EXPECT_GT(next - first, 0.05f) << t << " + " << k << " ticks";
            first = next;
        }
    }
    host.now = 86399.99;
    EXPECT_GT(clockseconds(), 86399.9f);
    host.now = 0.0;
    EXPECT_EQ(clockseconds(), 0.0f);
}

TEST_F(Input, TheGeneratorStartsFromItsFixedSeedEveryRun) {
    // Integers below 2^24 divided by 2^24 are exact in a float, so plain equality works.
    const float first[] = {11837123 / 16777216.0f, 8949370 / 16777216.0f, 9722709 / 16777216.0f,
                           4858052 / 16777216.0f};
    for (float f : first) EXPECT_EQ(randomnumber(), f);
    device::install(host);
    EXPECT_EQ(randomnumber(), first[0]);
}

TEST_F(Input, NoteStringsHaveTheirPitchLengthAndRest) {
    struct Case {
        const char* notes;
        double hz, sound, rest;
    };
    // A whole note lasts 2 s, and a note sounds for 7/8 of its length: c16 is 0.125 s, 0.109375 of
    // tone and 0.015625 of rest. A dot makes that 0.1875 s, split the same way.
    const Case cases[] = {
        {"o2 c32", 262, 0.0546875, 0.0078125},
        {"o3 c32", 523, 0.0546875, 0.0078125},
        {"o3 c16", 523, 0.109375, 0.015625},
        {"O2 A16", 440, 0.109375, 0.015625},
        // Blanks are ignored everywhere, also before a length, a sharp or a dot.
        {"o2 c 32", 262, 0.0546875, 0.0078125},
        {" o 2 c # 32 ", 277, 0.0546875, 0.0078125},
        {"o3 c 16 .", 523, 0.1640625, 0.0234375},
    };
    for (const auto& c : cases) {
        host.tones.clear();
        const double start = host.now;
        playnotes(c.notes);
        ASSERT_EQ(host.tones.size(), 2u) << c.notes;
        EXPECT_EQ(host.tones[0].hz, c.hz) << c.notes;
        EXPECT_DOUBLE_EQ(host.tones[0].seconds, c.sound) << c.notes;
        EXPECT_EQ(host.tones[1].hz, 0) << c.notes;
        EXPECT_DOUBLE_EQ(host.tones[1].seconds, c.rest) << c.notes;
        EXPECT_GE(host.now - start, c.sound + c.rest - 1e-9) << "returns after the notes sounded";
    }
}

TEST_F(Input, ATonePlaysInTheBackgroundAfterEarlierSound) {
    const double start = host.now;
    playtone(100, 0.2f);
    EXPECT_LT(host.now - start, 0.001);  // returns while it sounds
    playtone(90, 0.2f);                   // waits for the first
    // The duration counts timer ticks, not seconds: 0.2 / 18.2065 is about 0.011 s, the least time
    // the second call must have waited.
    EXPECT_GE(host.now - start, 0.2 / 18.2065 - 1e-6);
    ASSERT_EQ(host.tones.size(), 2u);
    EXPECT_EQ(host.tones[1].hz, 90);
    EXPECT_NEAR(host.tones[1].seconds, 0.2 * 65536 / 1193182, 1e-9);
    EXPECT_EQ(host.notes[0], "playtone 100 0.2");
}

TEST_F(Input, BadSoundArgumentsAreAnIllegalFunctionCall) {
    setmode(13);
    for (const auto& body : std::vector<std::function<void()>>{
             [] { playtone(36, 1); }, [] { playtone(32768, 1); }, [] { playnotes("o7 c"); },
             [] { playnotes("x"); }, [] { playnotes("c65"); }}) {
        // A fresh machine for each body, so that nothing left by the failed one before it decides
        // the outcome.
        device::install(host);
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(run_status(body), 1);
        EXPECT_NE(::testing::internal::GetCapturedStderr().find("Illegal function call"), std::string::npos);
    }
}

}  // namespace
}  // namespace zelko
