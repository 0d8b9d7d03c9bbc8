// The window's pacing, on a virtual clock: the program's real loop shapes run
// against the pacer, and each case states the wall time the loop may take
// and the wake-ups (waits that ran out with nothing arriving) it may cost.
#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "host/logic/pacing.hpp"

namespace zelko::host {
namespace {

constexpr double tick = 65536.0 / 1193182.0;  // the PC timer's tick, seconds

// A host on virtual time. Every call costs a few microseconds of CPU; keys
// arrive at the times set in `presses`; frame changes are presented when the
// pacer agrees. Waiting forever with nothing left to arrive is a hang.
struct FakeHost final : PacingPlatform {
    double t = 0;
    double cost = 2e-6;  // seconds of work per host call
    std::deque<double> presses;
    std::vector<double> keys;  // arrived, not yet taken
    std::vector<double> presents;
    bool frame_changed = false;
    Pacer pacer{*this};

    double now() override { return t; }
    bool wait_events(double seconds) override {
        if (seconds == forever && presses.empty()) throw std::runtime_error("waits forever for nothing");
        if (!presses.empty() && presses.front() <= t + seconds) {
            t = std::max(t, presses.front());
            deliver();
            return true;
        }
        t += seconds;
        return false;
    }
    void service(bool show) override {
        t += cost;
        deliver();
        if (!show) return;
        if (!frame_changed) {
            pacer.unchanged();
        } else if (pacer.may_present()) {
            frame_changed = false;
            presents.push_back(t);
            pacer.presented();
        }
    }
    void deliver() {
        while (!presses.empty() && presses.front() <= t) {
            keys.push_back(presses.front());
            presses.pop_front();
            pacer.key_arrived();
        }
    }

    // The device layer's operations, as they call the host.
    bool pollkey() {
        pacer.poll(!keys.empty());
        if (keys.empty()) return false;
        keys.erase(keys.begin());
        return true;
    }
    double clockseconds() {
        const double reading = std::floor(t / tick);
        const bool unchanged = have_reading && reading == last_reading;
        have_reading = true;
        last_reading = reading;
        pacer.clock_read(unchanged, (reading + 1) * tick - t);
        return reading * tick;
    }
    void waitkey() {
        while (keys.empty()) pacer.wait_for_key();
        keys.erase(keys.begin());
    }
    // A note string: its tones queued, then the wait until they have sounded.
    void playnotes(double seconds) {
        pacer.sound_queued();
        const double until = t + seconds;
        while (until - t > 0) pacer.pause(until - t);
    }
    void waitclock(double seconds) {
        const double first = clockseconds();
        while (!(clockseconds() - first > seconds)) {
        }
    }
    void draw() { frame_changed = true; }

    bool have_reading = false;
    double last_reading = 0;
};

// The main menu's loop: the cursor's marks drawn, then a poll, until a key.
void menu_until_key(FakeHost& h) {
    for (;;) {
        h.draw();
        if (h.pollkey()) return;
    }
}

void flush(FakeHost& h, int polls) {
    for (int i = 0; i < polls; ++i) h.pollkey();
}

struct Shape {
    const char* name;
    // Runs before the measured part: how the program got there.
    std::function<void(FakeHost&)> before;
    std::function<void(FakeHost&)> measured;
    double max_wall_s;
    std::uint64_t max_wake_ups;
};

TEST(Pacing, EveryLoopShapeKeepsItsPaceAndCostsFewWakeUps) {
    const auto long_idle = [](FakeHost& h) {
        // Ten seconds in the main menu, then a key that opens a screen.
        h.presses = {10.0};
        menu_until_key(h);
    };
    const auto key_after_idle_with_sound = [&](FakeHost& h) {
        long_idle(h);
        h.playnotes(0.06);  // "o3 c32", the Enter's note
    };
    const auto after_key_wait = [](FakeHost& h) {
        h.presses = {5.0, 5.0, 5.0};  // Enter and two keys typed ahead
        h.waitkey();
    };
    const auto aiming = [](FakeHost& h) {
        // Aiming frames: the clock read between erase and redraw, the
        // cross-hair drawn, a poll, the wait for the next tick.
        const double start = h.clockseconds();
        for (int frame = 0; frame < 36; ++frame) {
            h.draw();
            (void)(h.clockseconds() - start);
            h.draw();
            h.pollkey();
            h.waitclock(0.05);
        }
    };
    const Shape shapes[] = {
        // The flushes: the TOP-5 and instruction screens' 100 polls, the
        // game's 50 and 100, typed-ahead keys, right after a long idle and
        // right after a sound, sound on and off.
        {"100-poll flush after idle, sound off", long_idle, [](FakeHost& h) { flush(h, 100); }, 0.005, 0},
        {"100-poll flush after idle, sound on", key_after_idle_with_sound, [](FakeHost& h) { flush(h, 100); }, 0.005, 0},
        {"50 then 100 polls after idle, sound off", long_idle,
         [](FakeHost& h) {
             flush(h, 50);
             h.draw();
             flush(h, 100);
         },
         0.005, 0},
        {"50 then 100 polls after a sound", [](FakeHost& h) { h.playnotes(0.06); },
         [](FakeHost& h) {
             flush(h, 50);
             flush(h, 100);
         },
         0.005, 0},
        {"typed-ahead keys after a key wait", after_key_wait,
         [](FakeHost& h) {
             while (h.pollkey()) {
             }
             flush(h, 100);
         },
         0.005, 0},
        {"100-poll flush after the aiming frames", aiming, [](FakeHost& h) { flush(h, 100); }, 0.005, 0},
        // The menus' endless polling: nothing happens, nothing wakes.
        {"main menu idle for a minute, then a key", [](FakeHost& h) { h.presses = {60.0}; },
         [](FakeHost& h) { menu_until_key(h); }, 60.001, 1},
        // The aiming frame: one per tick, a wake-up for each.
        {"36 aiming frames", [](FakeHost&) {}, aiming, 37 * tick, 37},
        // The clock waits: the one-second wait of the countdown and the
        // bust, a wake-up per tick.
        {"one-second wait on the clock", [](FakeHost&) {}, [](FakeHost& h) { h.waitclock(1); }, 1 + 2 * tick, 21},
        // A note string waits for its sound; a key wait for its key.
        {"note string of 0.2 s", [](FakeHost&) {}, [](FakeHost& h) { h.playnotes(0.2); }, 0.2 + 0.001, 1},
        {"key wait of 30 s", [](FakeHost& h) { h.presses = {30.0}; }, [](FakeHost& h) { h.waitkey(); }, 30.001, 1},
    };
    for (const Shape& shape : shapes) {
        FakeHost h;
        shape.before(h);
        const double start = h.t;
        const auto wake_ups = h.pacer.wake_ups();
        shape.measured(h);
        EXPECT_LE(h.t - start, shape.max_wall_s) << shape.name;
        EXPECT_LE(h.pacer.wake_ups() - wake_ups, shape.max_wake_ups) << shape.name;
    }
}

TEST(Pacing, AimingFramesArePresentedOncePerTickWithTheCrossHairDrawn) {
    FakeHost h;
    const double start = h.clockseconds();
    std::vector<double> shown_at;
    for (int frame = 0; frame < 40; ++frame) {
        // The cross-hair erased and the clock read: not a moment to show.
        h.draw();
        (void)(h.clockseconds() - start);
        const auto before = h.presents.size();
        // Drawn again, then the poll: the frame goes out now.
        h.draw();
        h.pollkey();
        ASSERT_EQ(h.presents.size(), before + 1) << "frame " << frame;
        shown_at.push_back(h.presents.back());
        h.waitclock(0.05);
    }
    for (std::size_t i = 1; i < shown_at.size(); ++i) {
        EXPECT_NEAR(shown_at[i] - shown_at[i - 1], tick, 0.002) << "frame " << i;
    }
}

TEST(Pacing, AKeyShowsWithinARefreshFromAnyWait) {
    // A key pressed half a second into each wait; the screen's answer is
    // drawn at once and must be presented within one refresh.
    struct Case {
        const char* name;
        std::function<void(FakeHost&)> wait;
    };
    const Case cases[] = {
        {"menu polling", [](FakeHost& h) { menu_until_key(h); }},
        {"key wait", [](FakeHost& h) { h.waitkey(); }},
        {"flush, then key wait", [](FakeHost& h) {
             flush(h, 100);
             h.waitkey();
         }},
    };
    for (const Case& c : cases) {
        FakeHost h;
        // A change presented just before, so the next one is held back.
        h.draw();
        h.pollkey();
        h.presses = {0.5};
        c.wait(h);
        h.draw();
        h.pollkey();
        ASSERT_FALSE(h.presents.empty()) << c.name;
        EXPECT_LE(h.presents.back() - 0.5, 1.0 / 60) << c.name;
    }
}

TEST(Pacing, AChangeHeldBackIsShownWhenTheRefreshSlotOpensEvenWhileIdle) {
    FakeHost h;
    h.draw();
    h.pollkey();  // shown at once
    h.draw();
    h.presses = {5.0};
    while (!h.pollkey()) {  // idle: the menu waits
    }
    EXPECT_GE(h.t, 5.0);
    ASSERT_GE(h.presents.size(), 2u);
    EXPECT_LE(h.presents[1], 1.0 / 60 + 0.001);  // not at the key, 5 s later
}

}  // namespace
}  // namespace zelko::host
