// The script host on its own, against a small fake machine: virtual time,
// key delivery, sound timing and the shots it writes.
#include <gtest/gtest.h>

#include <array>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "common/program_end.hpp"
#include "device/devices.hpp"
#include "host/logic/png.hpp"
#include "host/script/key_presses.hpp"
#include "host/script/script_host.hpp"
#include "support/harness.hpp"

namespace zelko::host {
namespace {

struct Posted {
    KeyPress key;
    double at;  // the host's elapsed virtual time when the key arrived
};

// A machine showing a frame that the test fills in, recording posted keys.
class FakeMachine final : public Machine {
public:
    explicit FakeMachine(int mode = 13) { set_mode(mode); }

    void set_mode(int m) {
        view = {};
        view.mode = m;
        if (m == 13) {
            view.width = 320, view.height = 200, view.palette_size = 256;
        } else if (m == 12) {
            view.width = 640, view.height = 480, view.palette_size = 16;
        } else {
            view.width = 720, view.height = 400, view.palette_size = 16;
            view.text_cols = 80, view.text_rows = 25;
            chars.assign(80 * 25, ' ');
            attrs.assign(80 * 25, 0x07);
        }
        pixels.assign(static_cast<std::size_t>(view.width * view.height), 0);
    }

    const FrameView& frame() override {
        view.pixels = pixels;
        view.palette = palette;
        if (view.mode == 0) {
            view.text_chars = chars;
            view.text_attrs = attrs;
        }
        return view;
    }
    void post_key(KeyPress key) override { posted.push_back({key, host ? host->elapsed() : 0}); }

    FrameView view;
    std::vector<std::uint8_t> pixels;
    std::array<std::uint8_t, 256 * 3> palette{};
    std::vector<std::uint8_t> chars, attrs;
    std::vector<Posted> posted;
    const ScriptHost* host = nullptr;
};

std::vector<KeyPress> keys_of(const FakeMachine& m) {
    std::vector<KeyPress> out;
    for (const Posted& p : m.posted) out.push_back(p.key);
    return out;
}

// A host attached to a fake machine, as device::install would attach it.
struct Rig {
    FakeMachine machine;
    ScriptHost host;
    explicit Rig(std::string_view script, ScriptOptions options = {}, int mode = 13)
        : machine(mode), host(script, std::move(options)) {
        machine.host = &host;
        host.attach(machine);
    }
    // What waitkey does with an empty buffer: wait until a key arrives.
    void wait_key() {
        const std::size_t before = machine.posted.size();
        while (machine.posted.size() == before) host.wait_for_key();
    }
};

ScriptOptions writing_to(const testing::TempDir& out) {
    ScriptOptions options;
    options.out_dir = out.path();
    options.write_files = true;
    return options;
}

// Calls `call` until the run ends; returns the status and how many calls it took.
template <class F>
std::pair<int, int> calls_until_end(F call) {
    for (int n = 1; n < 100000; ++n) {
        try {
            call();
        } catch (const ProgramEnd& end) {
            return {exit_code(end.status), n};
        }
    }
    return {-1, -1};
}

// ---- the script ----

TEST(ScriptHost, ABadScriptFailsAtConstruction) {
    EXPECT_THROW(ScriptHost("wait 1\nwiat 2\n"), ScriptError);
}

// ---- virtual time and keys ----

TEST(ScriptHost, PollsAndClockReadsMoveTimeByAFixedStep) {
    // Given a host starting at 01:00:00
    ScriptOptions options;
    options.start_clock = 3600;
    Rig rig("wait 10\n", options);
    EXPECT_DOUBLE_EQ(rig.host.time_of_day(), 3600.0);
    // When the program polls three times and reads the clock once
    for (int i = 0; i < 3; ++i) rig.host.on_poll(false);
    rig.host.on_clock_read(true, 0);
    // Then 2 ms of virtual time have passed; reading the time itself takes none
    EXPECT_NEAR(rig.host.elapsed(), 0.002, 1e-12);
    EXPECT_NEAR(rig.host.time_of_day(), 3600.002, 1e-9);
    EXPECT_NEAR(rig.host.time_of_day(), 3600.002, 1e-9);
}

TEST(ScriptHost, ClockWrapsAtMidnight) {
    ScriptOptions options;
    options.start_clock = 86399.9995;
    Rig rig("wait 10\n", options);
    rig.host.on_poll(false);
    rig.host.on_poll(false);
    EXPECT_NEAR(rig.host.time_of_day(), 0.0005, 1e-6);
}

TEST(ScriptHost, KeysArriveInScriptOrderWhenTheirWaitIsOver) {
    // Given keys before and after a 10 ms wait
    Rig rig("key up enter\ntype h\xC3\xA4\nwait 0.01\nkey esc\nwait 1\n");
    // When the program polls once
    rig.host.on_poll(false);
    // Then the first keys are in the buffer, in order, and the later one is not
    EXPECT_TRUE(same_keys(keys_of(rig.machine), {key_up, key_enter, {'h', 0}, {0x84, 0}}));
    // When it polls until 9.5 ms have passed, nothing more arrives; at 10 ms Esc does
    for (int i = 0; i < 18; ++i) rig.host.on_poll(false);
    EXPECT_EQ(rig.machine.posted.size(), 4u);
    rig.host.on_clock_read(false, 0);
    ASSERT_EQ(rig.machine.posted.size(), 5u);
    EXPECT_TRUE(same_keys({rig.machine.posted[4].key}, {key_esc}));
    EXPECT_NEAR(rig.machine.posted[4].at, 0.01, 1e-12);
}

TEST(ScriptHost, AKeyWaitJumpsToTheEndOfTheCurrentWait) {
    // Given a script that presses keys after waits of 2.5 s and 1 s
    Rig rig("wait 2.5\nkey enter\nwait 1\nkey esc\nwait 1\n");
    // When the program waits for a key
    rig.wait_key();
    // Then virtual time jumped straight to the key
    EXPECT_DOUBLE_EQ(rig.host.elapsed(), 2.5);
    EXPECT_TRUE(same_keys(keys_of(rig.machine), {key_enter}));
    // When it polls a little and waits again, the next wait is measured from the key
    rig.host.on_poll(false);
    rig.wait_key();
    EXPECT_DOUBLE_EQ(rig.host.elapsed(), 3.5);
    // When it waits once more, the last wait passes and the script has ended
    const auto [status, calls] = calls_until_end([&] { rig.host.wait_for_key(); });
    EXPECT_EQ(status, 3);
    EXPECT_EQ(calls, 2);
    EXPECT_DOUBLE_EQ(rig.host.elapsed(), 4.5);
}

TEST(ScriptHost, TheEndOfTheScriptEndsTheRunAtTheNextCall) {
    struct Case {
        const char* script;
        int polls;          // calls up to and including the one that throws
        std::size_t keys;   // keys posted before the end
    };
    const Case cases[] = {
        {"key a\n", 2, 1},               // the first poll runs the script, the next stops
        {"end\nkey a\n", 2, 0},          // nothing after end runs
        {"key a\nwait 0.001\n", 3, 1},   // the last wait still passes first
        {"# only a comment\n", 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        Rig rig(c.script);
        const auto [status, calls] = calls_until_end([&] { rig.host.on_poll(false); });
        EXPECT_EQ(status, 3);
        EXPECT_EQ(calls, c.polls);
        EXPECT_EQ(rig.machine.posted.size(), c.keys);
        EXPECT_TRUE(rig.host.script_ended());
        // Every later call that passes time ends the run too
        EXPECT_THROW(rig.host.on_clock_read(false, 0), ProgramEnd);
        EXPECT_THROW(rig.host.wait_for_key(), ProgramEnd);
        EXPECT_THROW(rig.host.pause(0.1), ProgramEnd);
    }
}

// ---- sound ----

TEST(ScriptHost, SoundTakesExactlyItsQueuedTime) {
    // Given a script with keys due during the sound
    Rig rig("wait 0.02\nkey a\nwait 0.02\nkey b\nwait 1\n");
    // When a note and its rest are queued and the program waits for them as playnotes does
    rig.host.sound_note("playnotes o2 c32");
    rig.host.queue_tone(262, 0.0546875);
    rig.host.queue_tone(0, 0.0078125);
    EXPECT_DOUBLE_EQ(rig.host.sound_pending(), 0.0625);
    while (rig.host.sound_pending() > 0) rig.host.pause(rig.host.sound_pending());
    // Then exactly the sound's time has passed and the keys due inside it came at their times
    EXPECT_DOUBLE_EQ(rig.host.elapsed(), 0.0625);
    ASSERT_EQ(rig.machine.posted.size(), 2u);
    EXPECT_DOUBLE_EQ(rig.machine.posted[0].at, 0.02);
    EXPECT_DOUBLE_EQ(rig.machine.posted[1].at, 0.04);
    // When a tone is queued while it still sounds, the next one starts when it ends
    rig.host.on_poll(false);
    rig.host.sound_note("playtone 100 2");
    rig.host.queue_tone(100, 0.1);
    rig.host.queue_tone(200, 0.1);
    ASSERT_EQ(rig.host.tones().size(), 4u);
    EXPECT_DOUBLE_EQ(rig.host.tones()[1].start, 0.0546875);
    EXPECT_DOUBLE_EQ(rig.host.tones()[2].start, 0.063);
    EXPECT_DOUBLE_EQ(rig.host.tones()[3].start, 0.163);
    EXPECT_NEAR(rig.host.sound_pending(), 0.2, 1e-12);
    rig.host.pause(0.5);
    EXPECT_EQ(rig.host.sound_pending(), 0.0);
    // And the log holds each request with its virtual time
    EXPECT_EQ(rig.host.sound_log(), (std::vector<std::string>{"0.000 playnotes o2 c32", "0.063 playtone 100 2"}));
}

TEST(ScriptHost, TheSoundLogStampsEachRequestWhenItsSoundStarts) {
    // One tick of the PC timer, the unit of playtone's duration.
    const double tick = 65536.0 / 1193182.0;
    char at[3][16];
    std::snprintf(at[0], sizeof at[0], "%.3f", tick);
    std::snprintf(at[1], sizeof at[1], "%.3f", 2 * tick);
    std::snprintf(at[2], sizeof at[2], "%.3f", 3 * tick);
    struct Case {
        const char* what;
        std::function<void()> body;
        std::vector<std::string> log;
    };
    const Case cases[] = {
        {"a note string after silence starts at once", [] { playnotes("o2 c32"); }, {"0.000 playnotes o2 c32"}},
        {"a tone after a note string starts once the notes have sounded",
         [] {
             playnotes("o2 c32");
             playtone(440, 1);
         },
         {"0.000 playnotes o2 c32", "0.062 playtone 440 1"}},
        {"the tones of a throw each start when the one before ends",
         [] {
             for (float hz = 1000; hz > 700; hz -= 100) playtone(hz, 1);
         },
         {"0.000 playtone 1000 1", std::string(at[0]) + " playtone 900 1", std::string(at[1]) + " playtone 800 1"}},
        {"a note string queued while a tone sounds starts when the tone ends",
         [] {
             playtone(500, 3);
             playnotes("o3 c32");
         },
         {"0.000 playtone 500 3", std::string(at[2]) + " playnotes o3 c32"}},
    };
    for (const Case& c : cases) {
        // Given a quiet speaker, when the requests are made
        const auto run = testing::run_procedure("wait 5\n", c.body);
        // Then each line carries the time its sound started
        EXPECT_EQ(run.host->sound_log(), c.log) << c.what;
    }
}

// ---- an idle program, long scripts, stop signals ----

TEST(ScriptHost, AProgramThatOnlyPollsSkipsToTheNextScriptedMomentOnThePollGrid) {
    // Given a key due after a million seconds and a program that only polls
    Rig rig("wait 1000000\nkey enter\nwait 1\n");
    long polls = 0;
    // When it polls until the key comes
    while (rig.machine.posted.empty() && polls < 10'000'000) {
        rig.host.on_poll(false);
        ++polls;
    }
    // Then it came at its moment after a few thousand polls, and time stays
    // on the grid of poll steps
    ASSERT_EQ(rig.machine.posted.size(), 1u);
    EXPECT_DOUBLE_EQ(rig.machine.posted[0].at, 1000000.0);
    EXPECT_LE(polls, 2 * ScriptHost::idle_polls + 1);
    EXPECT_NEAR(rig.host.elapsed(), 1000000.0, 1e-9);

    // But a program that reads the clock, or whose screen changes, gets no jump
    Rig busy("wait 10\nkey enter\nwait 1\n");
    for (int i = 0; i < 3 * ScriptHost::idle_polls; ++i) {
        busy.host.on_poll(false);
        if (i % 500 == 0) busy.host.on_clock_read(false, 0);
    }
    Rig drawing("wait 10\nkey enter\nwait 1\n");
    for (int i = 0; i < 3 * ScriptHost::idle_polls; ++i) {
        drawing.host.on_poll(false);
        drawing.machine.pixels[0] = static_cast<std::uint8_t>(i / 7);
        if (i % 7 == 0) ++drawing.machine.view.generation;  // the device marks every change
    }
    EXPECT_NEAR(busy.host.elapsed(), 3 * ScriptHost::idle_polls * 0.0005 + 6 * 0.0005, 1e-9);
    EXPECT_NEAR(drawing.host.elapsed(), 3 * ScriptHost::idle_polls * 0.0005, 1e-9);
}

TEST(ScriptHost, VirtualTimeStopsAtItsEndInsteadOfOverflowing) {
    // Given ten thousand waits of a million seconds (10^19 ns in all)
    std::string script;
    for (int i = 0; i < 10'000; ++i) script += "wait 1000000\n";
    Rig rig(script + "key enter\n");
    // When the program waits for keys until the script ends
    const auto [status, calls] = calls_until_end([&] { rig.host.wait_for_key(); });
    // Then the key still came, at the last moment time can hold, and the run ended with the script
    EXPECT_EQ(status, 3);
    ASSERT_EQ(rig.machine.posted.size(), 1u);
    EXPECT_GT(rig.host.elapsed(), 9.2e9);
    EXPECT_GT(calls, 0);
}

TEST(ScriptHost, TheStopFlagEndsTheRunAsAClosedWindowDoes) {
    volatile std::sig_atomic_t stop = 0;
    ScriptOptions options;
    options.stop = &stop;
    Rig rig("wait 100\n", options);
    rig.host.on_poll(false);
    stop = 1;
    const auto [status, calls] = calls_until_end([&] { rig.host.on_poll(false); });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(calls, 1);
}

// ---- shots ----

TEST(ScriptHostShots, PngKeepsIndicesAndScalesThePalette) {
    // Given a mode 13 screen whose palette uses the corners of the 6-bit range
    testing::TempDir out;
    Rig rig("shot picture\nwait 1\n", writing_to(out));
    const std::uint8_t six[] = {0, 1, 31, 32, 62, 63};
    for (std::size_t i = 0; i < 6; ++i) rig.machine.palette[i * 3] = rig.machine.palette[i * 3 + 1] = six[i];
    rig.machine.palette[255 * 3 + 2] = 63;
    rig.machine.pixels[0] = 5;
    rig.machine.pixels[319] = 255;
    rig.machine.pixels[320 * 199] = 3;
    // When the script takes the shot
    rig.host.on_poll(false);
    // Then the file holds every index, and each colour v*255/63 rounded
    const png::IndexedImage image = png::read_indexed(out / "picture.png");
    EXPECT_EQ(image.width, 320);
    EXPECT_EQ(image.height, 200);
    EXPECT_EQ(image.pixels, rig.machine.pixels);
    ASSERT_EQ(image.palette_entries(), 256);
    const std::uint8_t eight[] = {0, 4, 125, 130, 251, 255};
    for (std::size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(image.palette[i * 3], eight[i]) << "entry " << i;
        EXPECT_EQ(image.palette[i * 3 + 1], eight[i]);
        EXPECT_EQ(image.palette[i * 3 + 2], 0);
    }
    EXPECT_EQ(image.palette[255 * 3 + 2], 255);
    // And the same picture stays in memory
    const Shot* shot = rig.host.find_shot("picture");
    ASSERT_NE(shot, nullptr);
    EXPECT_EQ(shot->mode, 13);
    EXPECT_EQ(shot->pixels, rig.machine.pixels);
    EXPECT_EQ(shot->palette[2 * 3], 31);
}

TEST(ScriptHostShots, SixteenColourModesWriteSixteenPaletteEntries) {
    for (const int mode : {12, 0}) {
        SCOPED_TRACE(mode);
        Rig rig("shot s\nwait 1\n", {}, mode);
        rig.machine.pixels.back() = 15;
        rig.host.on_poll(false);
        const png::IndexedImage image = png::decode_indexed(png::encode_indexed(rig.host.find_shot("s")->image()));
        EXPECT_EQ(image.width, mode == 12 ? 640 : 720);
        EXPECT_EQ(image.height, mode == 12 ? 480 : 400);
        EXPECT_EQ(image.palette_entries(), 16);
        EXPECT_EQ(image.pixels.back(), 15);
    }
}

TEST(ScriptHostShots, PngHoldsOnlyFixedChunks) {
    // Given a picture written twice
    Rig rig("shot a\nwait 1\n");
    rig.machine.pixels[1234] = 77;
    rig.host.on_poll(false);
    const std::vector<std::uint8_t> bytes = png::encode_indexed(rig.host.find_shot("a")->image());
    EXPECT_EQ(bytes, png::encode_indexed(rig.host.find_shot("a")->image()));
    // Then it has no chunk that could vary between runs (time, text, gamma ...)
    std::vector<std::string> chunks;
    for (std::size_t at = 8; at + 8 <= bytes.size();) {
        const std::uint32_t length = (std::uint32_t{bytes[at]} << 24) | (std::uint32_t{bytes[at + 1]} << 16) |
                                     (std::uint32_t{bytes[at + 2]} << 8) | bytes[at + 3];
        const std::string type(reinterpret_cast<const char*>(&bytes[at + 4]), 4);
        if (chunks.empty() || chunks.back() != type) chunks.push_back(type);
        at += 12 + length;
    }
    EXPECT_EQ(chunks, (std::vector<std::string>{"IHDR", "PLTE", "IDAT", "IEND"}));
}

TEST(ScriptHostShots, PngReaderRejectsOtherData) {
    EXPECT_THROW(png::decode_indexed({}), png::Error);
    EXPECT_THROW(png::decode_indexed(std::vector<std::uint8_t>(100, 0x89)), png::Error);
    png::IndexedImage image{2, 1, {0, 1}, {0, 0, 0, 255, 255, 255}};
    std::vector<std::uint8_t> bytes = png::encode_indexed(image);
    bytes.resize(bytes.size() / 2);
    EXPECT_THROW(png::decode_indexed(bytes), png::Error);
    image.pixels[1] = 2;  // beyond the two palette entries
    EXPECT_THROW(png::encode_indexed(image), png::Error);
}

TEST(ScriptHostShots, TextWritesRowsThenAttributes) {
    // Given a text screen with a letter outside ASCII, a zero byte and a coloured cell
    testing::TempDir out;
    Rig rig("text screen\nwait 1\n", writing_to(out), 0);
    rig.machine.chars[0] = 0x8E;    // Ä
    rig.machine.chars[1] = 0;       // shows as a blank
    rig.machine.chars[79] = 0xC9;   // ╔
    rig.machine.attrs[0] = 0x1F;
    rig.machine.attrs[80 * 24 + 79] = 0xE0;
    // When the script takes the text
    rig.host.on_poll(false);
    // Then the file has 25 UTF-8 rows, then 25 rows of two hex digits per cell
    const std::string text = out.read("screen.txt");
    std::vector<std::string> lines;
    for (std::size_t at = 0, nl; (nl = text.find('\n', at)) != std::string::npos; at = nl + 1) {
        lines.push_back(text.substr(at, nl - at));
    }
    ASSERT_EQ(lines.size(), 50u);
    EXPECT_EQ(lines[0], "\xC3\x84" + std::string(78, ' ') + "\xE2\x95\x94");
    EXPECT_EQ(lines[24], std::string(80, ' '));
    std::string plain;
    for (int i = 0; i < 80; ++i) plain += "07";
    EXPECT_EQ(lines[25], "1f" + plain.substr(2));
    EXPECT_EQ(lines[49], plain.substr(0, 158) + "e0");
    const Shot* shot = rig.host.find_shot("screen", Shot::Kind::text);
    ASSERT_NE(shot, nullptr);
    EXPECT_EQ(shot->text, text);
    EXPECT_EQ(shot->chars[0], 0x8E);
}

TEST(ScriptHostShots, TextOutsideTextModeIsReportedAndTheRunGoesOn) {
    // Given a graphics screen and a script asking for its text
    testing::TempDir out;
    Rig rig("wait 0.001\ntext menu\nkey enter\nwait 1\n", writing_to(out));
    // When the text is due
    ::testing::internal::CaptureStderr();
    for (int i = 0; i < 3; ++i) rig.host.on_poll(false);
    const std::string errors = ::testing::internal::GetCapturedStderr();
    // Then it is reported with its line, no file is written, and the next command still runs
    EXPECT_NE(errors.find("script line 2: text menu: the screen is not in text mode"), std::string::npos) << errors;
    EXPECT_FALSE(out.exists("menu.txt"));
    EXPECT_EQ(rig.host.find_shot("menu", Shot::Kind::text), nullptr);
    EXPECT_EQ(rig.machine.posted.size(), 1u);
}

TEST(ScriptHostShots, FinishKeepsTheFinalScreenAndWritesTheSoundLog) {
    // Given a run that ends on a text screen after one note
    testing::TempDir out;
    Rig rig("wait 1\n", writing_to(out), 0);
    rig.host.on_poll(false);
    rig.host.on_poll(false);
    rig.host.sound_note("playnotes o3 c16");
    rig.machine.chars[0] = 'Z';
    // When the run finishes (twice: only the first counts)
    rig.host.finish(0);
    rig.machine.chars[0] = 'Y';
    rig.host.finish(0);
    // Then final.png, final.txt and sound.log are written
    EXPECT_EQ(png::read_indexed(out / "final.png").width, 720);
    EXPECT_EQ(out.read("final.txt").substr(0, 2), "Z ");
    EXPECT_EQ(out.read("sound.log"), "0.001 playnotes o3 c16\n");
    EXPECT_EQ(rig.host.shots().size(), 2u);
}

}  // namespace
}  // namespace zelko::host
