// Every screen that takes keys answers at once, with sound on and off: a key
// pressed half a second after the screen opened shows on the window within
// 50 ms of its arrival (the aiming frames, one per clock tick, within a
// tick). With sound on, the menus and pages play their click before they
// answer: there the answer may wait for the click, 1/32 note at the
// default tempo, to sound. A key whose answer saves a file first has no
// bound: the disk sets its pace. A key thrown away by a slow flush of typed-ahead keys never shows,
// and fails its step. Each step's figure is printed for the window benchmark,
// and so is each flush's length: from the screen shown to its key wait.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <thread>

#include "e2e/session.hpp"

namespace zelko::e2e {
namespace {

constexpr double tick_ms = 1000.0 * 65536.0 / 1193182.0;

struct Step {
    const char* screen;
    const char* key;
    double limit_ms = 50;
    std::chrono::milliseconds settle = 500ms;  // how long the screen has been open
    const char* flush = nullptr;  // the screen the key opens flushes typed-ahead keys
    bool after_countdown = false;  // the screen opens when the countdown is over
};

class WindowLatency : public ::testing::TestWithParam<bool> {};

TEST_P(WindowLatency, AKeyHalfASecondAfterTheScreenOpenedShowsWithin50ms) {
    const bool sound = GetParam();
    XServer x;
    GameOptions options;
    if (!sound) options.files = {{"asetus.dat", quiet_settings()}};
    Game game(x, options);
    const HeadlessRun h = headless(
        "wait 1\nshot menu\nkey enter\nwait 1\ntype a\nwait 0.5\nshot named\nkey enter\nwait 5\nshot aiming\n",
        options.files);
    EXPECT_SCREEN(game, h.shot("menu"), "latency-menu");

    const double aiming_ms = tick_ms + 5;
    constexpr double saving = 1e9;
    // The click "o2 c32" or "o3 c32": a 32nd note at 120 quarter notes a minute.
    const double click_ms = sound ? 62.5 : 0;
    const Step steps[] = {
        {"main menu", "Down"},
        {"main menu", "Return"},  // to the settings menu
        {"settings menu", "Down"},
        {"settings menu", "Down"},
        {"settings menu", "Down"},
        {"settings menu", "Down"},
        // Back, the cursor on "Asetukset": the settings are saved (and
        // flushed to the disk) before the menu answers, so no bound here.
        {"settings menu", "Return", saving},
        {"main menu", "Down"},
        {"main menu", "Return"},  // the instructions
        {"instructions page 1", "Return"},
        {"instructions page 2", "Return"},  // the title again, the cursor on "Ohjeet"
        {"main menu", "Down"},
        {"main menu", "Return", 50, 500ms, "TOP-5 from the menu"},
        {"TOP-5 page 1 from the menu", "Return", 50, 500ms, "TOP-5 page 2"},
        {"TOP-5 page 2 from the menu", "Return"},
        {"main menu", "Up"},
        {"main menu", "Up"},
        {"main menu", "Up"},
        {"main menu", "Return"},  // a game: name entry
        {"name entry", "a"},
        {"name entry", "Return"},
        // Two seconds into the aiming, as when the key came five seconds
        // after the name: early in a dart the cross-hair wobbles little,
        // more of its frames come out alike, and a frame like the one before
        // is not presented again.
        {"aiming", "Left", aiming_ms, 2000ms, nullptr, true},
        {"aiming", "Escape", aiming_ms, 500ms, "TOP-5 after a game"},  // the game abandoned
        {"TOP-5 page 1 after a game", "Return", 50, 500ms, "TOP-5 page 2"},
        {"TOP-5 page 2 after a game", "Return"},
        {"main menu", "Down"},
    };
    std::ostringstream report;
    for (const Step& step : steps) {
        if (step.after_countdown) {
            ASSERT_TRUE(wait_for_aiming(game, h.shot("aiming"), h.shot("named"))) << "the game never started aiming";
        }
        std::this_thread::sleep_for(step.settle);
        const std::size_t seen = game.trace().arrivals.size();
        const double latency_ms = key_to_screen_ms(game, step.key);
        report << "key to screen, sound " << (sound ? "on" : "off") << ", " << step.screen << ", " << step.key << ": "
               << latency_ms << " ms\n";
        ASSERT_GE(latency_ms, 0) << step.screen << ", " << step.key << ": the key never showed";
        EXPECT_LE(latency_ms, step.limit_ms + click_ms) << step.screen << ", " << step.key;
        if (step.flush != nullptr) {
            // The flush: from the new screen's present (at the flush's first
            // poll) to the key wait after it.
            const double arrived = game.trace().arrivals[seen];
            auto waited = [&](const Game::Trace& t) {
                return std::find_if(t.key_waits.begin(), t.key_waits.end(), [&](double w) { return w >= arrived; });
            };
            Game::Trace t;
            ASSERT_TRUE(wait_for_trace(
                game, [&](const Game::Trace& now) { return waited(now) != now.key_waits.end(); }, t))
                << step.flush << ": no key wait after the flush";
            const auto wait = waited(t);
            double shown = arrived;
            for (const double p : t.presents) {
                if (p <= *wait) shown = std::max(shown, p);
            }
            report << "flush, sound " << (sound ? "on" : "off") << ", " << step.flush << ": " << (*wait - shown) * 1000
                   << " ms\n";
        }
    }
    RecordProperty("latencies", report.str());
    std::printf("%s", report.str().c_str());
    ASSERT_TRUE(game.running());
}

INSTANTIATE_TEST_SUITE_P(Sound, WindowLatency, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& param) { return param.param ? "On" : "Off"; });

}  // namespace
}  // namespace zelko::e2e
