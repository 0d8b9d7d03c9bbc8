// The prompt at the end of a game that ran out of time, in a real window,
// sound on and off: it shows once the game clock passes 1000 s, and a key
// pressed half a second after it opened shows on the window within 50 ms of
// its arrival (with sound on, after its click: a 32nd note).
//
// Nobody waits 1000 s in a test: the game runs under libfaketime, which
// shifts the wall clock the game counts its time on by an offset read from
// a file. A few seconds into the aiming, the offset steps forward by just
// under 1000 s and the game clock runs out by itself a moment later. The
// monotonic clock the window's pacing and SDL use is left alone, and the
// wall clock keeps its normal pace, so the traced times of keys and presents
// measure as anywhere else. The fake day starts at noon: a game that crossed
// midnight would count a negative time.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "e2e/session.hpp"

namespace zelko::e2e {
namespace {

const fs::path libfaketime = "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1";

// An offset as libfaketime reads it: signed whole seconds.
void write_offset(const fs::path& file, long long seconds) {
    std::ofstream out(file, std::ios::trunc);
    out << (seconds < 0 ? "-" : "+") << (seconds < 0 ? -seconds : seconds) << "\n";
    if (!out) throw std::runtime_error("cannot write " + file.string());
}

// The offset that moves the local time of day to noon.
long long offset_to_noon() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return 12 * 3600 - (local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec);
}

class WindowTimeLimit : public ::testing::TestWithParam<bool> {};

TEST_P(WindowTimeLimit, AKeyHalfASecondIntoTheTimeLimitPromptShowsWithin50ms) {
    if (!fs::exists(libfaketime)) GTEST_SKIP() << "libfaketime is not installed (apt-get install faketime)";
    const bool sound = GetParam();

    // Given the game under a shifted wall clock, its offset file read
    // again at every clock read
    XServer x;
    struct OffsetFile {
        fs::path path;
        ~OffsetFile() { fs::remove(path); }
    } const offset{fs::temp_directory_path() /
                   ("zelko-faketime-" + std::to_string(getpid()) + (sound ? "-on" : "-off"))};
    const fs::path& offset_file = offset.path;
    const long long noon = offset_to_noon();
    write_offset(offset_file, noon);
    GameOptions options;
    if (!sound) options.files = {{"asetus.dat", quiet_settings()}};
    options.env = {"LD_PRELOAD=" + libfaketime.string(), "FAKETIME_TIMESTAMP_FILE=" + offset_file.string(),
                   "FAKETIME_NO_CACHE=1", "FAKETIME_DONT_FAKE_MONOTONIC=1", "FAKETIME_DONT_RESET=1",
                   // A sanitizer build's runtime wants to be loaded first.
                   "ASAN_OPTIONS=verify_asan_link_order=0"};
    Game game(x, options);
    const HeadlessRun h = headless(
        "wait 1\nshot menu\nkey enter\nwait 1\nshot nameentry\ntype a\nwait 0.5\nshot named\nkey enter\n"
        "wait 5\nshot aiming\nwait 1000\nshot limit\n",
        options.files);
    EXPECT_SCREEN(game, h.shot("menu"), "time-limit-menu");

    // when a game is started (the name typed once the name entry shows,
    // Enter once the name does) and aiming
    game.key("Return");
    EXPECT_SCREEN(game, h.shot("nameentry"), "time-limit-nameentry");
    game.type("a");
    EXPECT_SCREEN(game, h.shot("named"), "time-limit-named");
    game.key("Return");
    ASSERT_TRUE(wait_for_aiming(game, h.shot("aiming"), h.shot("named"))) << "the game never started aiming";

    // and the wall clock steps 997 s on
    write_offset(offset_file, noon + 997);

    // then the time runs out within a few seconds, and the prompt shows
    // "AIKA LOPPUI !" and "Aikaa kului 999.9"
    EXPECT_SCREEN(game, h.shot("limit"), "time-limit-prompt", message_lines, 15s);

    // and a key half a second later shows within 50 ms (the click first)
    std::this_thread::sleep_for(500ms);
    const double latency_ms = key_to_screen_ms(game, "Return");
    std::printf("key to screen, sound %s, time limit prompt, Return: %g ms\n", sound ? "on" : "off", latency_ms);
    ASSERT_GE(latency_ms, 0) << "the key never showed";
    const double click_ms = sound ? 62.5 : 0;
    EXPECT_LE(latency_ms, 50 + click_ms);
    ASSERT_TRUE(game.running());
}

INSTANTIATE_TEST_SUITE_P(Sound, WindowTimeLimit, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& param) { return param.param ? "On" : "Off"; });

}  // namespace
}  // namespace zelko::e2e
