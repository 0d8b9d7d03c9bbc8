// What the speaker plays, recorded through SDL's disk audio driver while a
// player goes through the menu and a throw: the notes' pitches, lengths and
// rests, the throw's sweep, and no clicks between them.
//
// The recording is the device's output stream, in the format the game says
// it opened the device with (its trace; recording.hpp): whatever the rate,
// sample format and channels SDL gave it, the first channel is the wave.
// Silence is 0, a tone a square wave. Its timing is the stream's own,
// sample by sample, so the checks do not depend on how the disk driver paces
// its writes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "e2e/recording.hpp"
#include "e2e/session.hpp"

namespace zelko::e2e {
namespace {

// A stretch of sound between silences: a silence lasts a millisecond at
// least (a sample of a narrow format may round to 0 on a wave's edge).
struct Segment {
    std::size_t begin = 0, end = 0;  // samples
};

std::vector<Segment> sounds(const std::vector<double>& s, double rate) {
    const auto shortest_silence = static_cast<std::size_t>(rate / 1000);
    std::vector<Segment> out;
    std::size_t i = 0;
    while (i < s.size() && s[i] == 0) ++i;
    while (i < s.size()) {
        Segment seg{i, i};
        std::size_t j = i;
        for (;;) {
            while (j < s.size() && s[j] != 0) ++j;
            seg.end = j;
            std::size_t k = j;
            while (k < s.size() && s[k] == 0) ++k;
            if (k == s.size() || k - j >= shortest_silence) {
                i = k;
                break;
            }
            j = k;
        }
        out.push_back(seg);
    }
    return out;
}

// A sound as the program asks for it: square-wave tones back to back from
// phase 0, then the rest that belongs to it.
struct Expected {
    const char* what;
    std::vector<std::pair<double, double>> tones;  // Hz, seconds
    double rest;
};

double length(const Expected& e) {
    double t = 0;
    for (const auto& tone : e.tones) t += tone.second;
    return t;
}

// Samples of the segment whose sign differs from the ideal wave's (the
// sample's middle in the first half of a period is +, in the second -),
// leaving out samples that an ideal edge passes through.
long wrong_signs(const std::vector<double>& s, double rate, const Segment& seg, const Expected& e) {
    long wrong = 0;
    double phase = 0;
    std::size_t tone = 0;
    double exact_end = e.tones[0].second * rate;
    for (std::size_t i = seg.begin; i < seg.end; ++i) {
        const double n = static_cast<double>(i - seg.begin);
        while (tone + 1 < e.tones.size() && n >= std::round(exact_end)) {
            ++tone;
            exact_end += e.tones[tone].second * rate;
        }
        const double step = e.tones[tone].first / rate;
        const double middle = phase + step / 2;
        const double u = middle - std::floor(middle);
        const bool near_edge = u < step / 2 + 1e-9 || std::abs(u - 0.5) < step / 2 + 1e-9 || u > 1 - step / 2 - 1e-9;
        if (!near_edge && (s[i] > 0) != (u < 0.5)) ++wrong;
        phase += step;
        phase -= std::floor(phase);
    }
    return wrong;
}

// The frequency of a steady tone: whole periods from its first rising edge
// to its last.
double frequency(const std::vector<double>& s, double rate, const Segment& seg) {
    std::vector<std::size_t> rising;
    for (std::size_t i = seg.begin + 1; i < seg.end; ++i) {
        if (s[i] > 0 && s[i - 1] <= 0) rising.push_back(i);
    }
    if (rising.size() < 2) return 0;
    return static_cast<double>(rising.size() - 1) * rate / static_cast<double>(rising.back() - rising.front());
}

// The game's recording, read by the format of its last opening of the
// device (the disk driver starts its file anew at each).
struct Recording {
    StreamFormat format;
    std::vector<double> samples;
};

Recording recording_of(const Game& game) {
    const Game::Trace t = game.trace();
    if (t.audio_formats.empty()) throw std::runtime_error("the game never said it opened an audio device");
    Recording r;
    r.format = stream_format(t.audio_formats.back());
    r.samples = first_channel(read_file(game.audio_file()), r.format);
    return r;
}

// The menu and a throw, heard: `env` asks SDL for a format where the device
// does not say its own.
void notes_sweep_and_rests(const std::vector<std::string>& env) {
    // Given the game with sound on at its main menu, its output recorded
    XServer x;
    Game game(x, GameOptions{{}, env});
    const HeadlessRun h = headless(
        "wait 1\nshot menu\nkey enter\nwait 1\nshot nameentry\ntype Aani\nkey enter\nwait 4\nshot aiming\n"
        "key esc\nwait 1\nshot top5\n");
    EXPECT_SCREEN(game, h.shot("menu"), "sound-menu");

    // When the cursor goes down three and up three items with the keys
    // typed ahead (the clicks follow each other), "Aloita peli" is chosen,
    game.keys({"Down", "Down", "Down", "Up", "Up", "Up"}, 10ms);
    game.key("Return");
    EXPECT_SCREEN(game, h.shot("nameentry"), "sound-nameentry");
    // the name typed and the countdown heard out, one dart thrown
    game.type("Aani");
    game.key("Return");
    ASSERT_TRUE(wait_for_aiming(game, h.shot("aiming"), h.shot("nameentry")));
    game.key("Return");
    ASSERT_TRUE(wait_until_changed(game, h.shot("nameentry"), first_dart_row));
    // and the game left with Esc, the window closed on the TOP-5 list after
    // it once its note has all gone into the stream (the window closes the
    // device at once)
    game.key("Escape");
    EXPECT_SCREEN(game, h.shot("top5"), "sound-top5");
    Game::Trace played;
    ASSERT_TRUE(wait_for_trace(
        game,
        [](const Game::Trace& t) {
            return !t.sound_starts.empty() && !t.sound_ends.empty() && t.sound_ends.back() > t.sound_starts.back();
        },
        played))
        << "the last sound never ended";
    game.close_window();
    ASSERT_EQ(game.wait_exit(10s), std::optional<int>(0));

    // Then the recording holds exactly these sounds, in this order
    const Recording r = recording_of(game);
    const std::vector<double>& s = r.samples;
    const double rate = r.format.rate;
    std::printf("recording: %d Hz, %d-bit %c, %d channels\n", r.format.rate, r.format.sample.bits, r.format.sample.kind,
                r.format.channels);
    const double c32 = 60.0 / 120 * 4 / 32, c16 = 2 * c32, tick = 65536.0 / 1193182.0;
    const Expected click{"o2 c32", {{262, c32 * 7 / 8}}, c32 / 8};
    const Expected confirm{"o3 c32", {{523, c32 * 7 / 8}}, c32 / 8};
    const Expected start{"o3 c16", {{523, c16 * 7 / 8}}, c16 / 8};
    Expected sweep{"the throw", {}, 0};
    for (double hz = 100; hz >= 40; hz -= 10) sweep.tones.push_back({hz, 0.2 * tick});
    const std::vector<Expected> expected = {click, click, click, click, click, click, confirm,
                                            click, click, start, sweep, confirm};
    const std::vector<Segment> got = sounds(s, rate);
    ASSERT_EQ(got.size(), expected.size());

    const double tolerance = 0.002;  // seconds
    double amplitude = 0;
    for (const double v : s) amplitude = std::max(amplitude, std::abs(v));
    for (std::size_t k = 0; k < got.size(); ++k) {
        const Expected& e = expected[k];
        const Segment& g = got[k];
        SCOPED_TRACE(std::to_string(k + 1) + ". sound, " + e.what);
        // each sounds for its length, at its pitch, as one unbroken square wave
        const double seconds = static_cast<double>(g.end - g.begin) / rate;
        EXPECT_NEAR(seconds, length(e), tolerance);
        EXPECT_EQ(wrong_signs(s, rate, g, e), 0);
        if (e.tones.size() == 1) {
            EXPECT_NEAR(frequency(s, rate, g), e.tones[0].first, e.tones[0].first * 0.01);
        }
        // and rests at least its rest before the next sound
        if (k + 1 < got.size()) {
            EXPECT_GE(static_cast<double>(got[k + 1].begin - g.end) / rate, e.rest - tolerance);
        }
    }
    // The six clicks of the cursor and the Enter note, typed ahead, came back
    // to back: each rested exactly its rest
    for (std::size_t k = 0; k + 1 < 7; ++k) {
        EXPECT_NEAR(static_cast<double>(got[k + 1].begin - got[k].end) / rate, c32 / 8, tolerance) << k;
    }

    // and nothing jumps further than the square wave's own edges, from one
    // extreme to the other: no click between notes or tones
    double edge = 0;
    for (const Segment& g : got)
        for (std::size_t i = g.begin + 1; i + 1 < g.end; ++i) edge = std::max(edge, std::abs(s[i] - s[i - 1]));
    EXPECT_LE(edge, 2 * amplitude);
    for (std::size_t i = 1; i < s.size(); ++i) {
        ASSERT_LE(std::abs(s[i] - s[i - 1]), edge) << "at " << static_cast<double>(i) / rate << " s";
    }
}

// In the format SDL chooses.
TEST(WindowSound, NotesSweepAndRestsSoundAsTheSpeakerPlaysThem) { notes_sweep_and_rests({}); }

// Where the device does not say its own format, SDL_AUDIO_FORMAT and
// SDL_AUDIO_CHANNELS choose it: the recording is read by the one reported
// (32-bit float stereo, as SDL 3's disk device plays; 8-bit unsigned mono,
// the coarsest).
class WindowSoundFormat : public ::testing::TestWithParam<std::vector<std::string>> {};

TEST_P(WindowSoundFormat, TheRecordingIsReadByTheFormatTheGameReports) { notes_sweep_and_rests(GetParam()); }

INSTANTIATE_TEST_SUITE_P(Asked, WindowSoundFormat,
                         ::testing::Values(std::vector<std::string>{"SDL_AUDIO_FORMAT=F32", "SDL_AUDIO_CHANNELS=2"},
                                           std::vector<std::string>{"SDL_AUDIO_FORMAT=U8", "SDL_AUDIO_CHANNELS=1"}),
                         [](const ::testing::TestParamInfo<std::vector<std::string>>& param) {
                             return param.index == 0 ? "Float32Stereo" : "Unsigned8Mono";
                         });

TEST(WindowSound, AQuietDeviceRestsAndTheNextSoundWakesIt) {
    // Given the game in its main menu on an audio device that may be closed
    // (SDL's dummy driver, as a real one; the disk driver stays open)
    XServer x;
    Game game(x, GameOptions{{}, {"SDL_AUDIODRIVER=dummy"}});
    const HeadlessRun h = headless("wait 1\nshot menu\nkey down\nwait 1\nshot down\n");
    EXPECT_SCREEN(game, h.shot("menu"), "rested-menu");

    // When nothing sounds for longer than the quiet spell (five seconds)
    // Then the device rests, no sooner than that after it last sounded
    Game::Trace rested;
    ASSERT_TRUE(wait_for_trace(game, [](const Game::Trace& t) { return !t.audio_rests.empty(); }, rested, 20s))
        << "the audio device never rested";
    ASSERT_EQ(rested.audio_opens.size(), 1u);
    double quiet_from = rested.audio_opens[0];
    for (const double end : rested.sound_ends) quiet_from = std::max(quiet_from, end);
    EXPECT_GE(rested.audio_rests[0] - quiet_from, 5 - 0.05);

    // And a key still moves the cursor with its click
    EXPECT_GE(key_to_screen_ms(game, "Down"), 0);
    EXPECT_SCREEN(game, h.shot("down"), "rested-down");
    // on the device opened again after the key came, the click's first
    // sample rendered there
    Game::Trace woke;
    ASSERT_TRUE(wait_for_trace(
        game,
        [](const Game::Trace& t) {
            return t.audio_opens.size() == 2 && !t.sound_starts.empty() && t.sound_starts.back() > t.audio_opens[1];
        },
        woke))
        << "no sound from a device opened again: " << woke.audio_opens.size() << " openings";
    EXPECT_GT(woke.audio_opens[1], woke.arrivals.back());
    EXPECT_EQ(woke.audio_rests.size(), 1u);
}

}  // namespace
}  // namespace zelko::e2e
