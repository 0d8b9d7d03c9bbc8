#include "e2e/finishing.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <thread>

#include "e2e/steering.hpp"

namespace zelko::e2e {

namespace {

namespace st = steering;

const char* xdotool_name(st::Key k) {
    switch (k) {
    case st::Key::up: return "Up";
    case st::Key::down: return "Down";
    case st::Key::left: return "Left";
    case st::Key::right: return "Right";
    case st::Key::enter: return "Return";
    case st::Key::none:
    case st::Key::esc: break;
    }
    return "BackSpace";  // nothing to the aiming frame
}

// Plays the darts: one persistent xdotool reading commands, so that a burst
// of keys goes out at once.
class Thrower {
public:
    Thrower(const XServer& x, Game& game)
        : game_(game),
          xdotool_(ChildOptions{.argv = {"xdotool", "-"}, .env = {"DISPLAY=" + x.display()}, .stdin_pipe = true}) {}

    // Waits for the first present traced after `after`; returns its time.
    double first_present_after(double after) {
        for (int i = 0; i < 3000; ++i) {
            for (double p : game_.trace().presents) {
                if (p > after) return p;
            }
            std::this_thread::sleep_for(2ms);
        }
        ADD_FAILURE() << "no present after " << after;
        return after;
    }

    void send(const std::vector<st::Key>& keys, std::size_t from, std::size_t count) {
        std::string line = "key --delay 1";
        for (std::size_t i = from; i < from + count; ++i) line += std::string(" ") + xdotool_name(keys[i]);
        xdotool_.write_stdin(line + "\n");
    }

    // Throws one dart whose first frame ran in tick `first_tick`: sends its
    // keys after that frame's poll (mid-tick), topping up the buffer as the
    // frames take them. Once the first key has been taken, `in_flight` is
    // told how late (frames): the time to plan the next dart. Returns that
    // and the time the Enter was taken.
    std::pair<int, double> throw_dart(const std::vector<st::Key>& plan, std::int64_t first_tick,
                                      const std::function<void(int)>& in_flight) {
        const std::size_t taken_before = game_.trace().takes.size();
        const std::size_t keys = plan.size() - 1;  // frames 2 .. Enter
        const double send_tod = st::tick_start(first_tick) + 0.027;
        const double now = epoch_now();
        const double wait = send_tod - st::time_of_day(now);
        if (wait > 0) std::this_thread::sleep_for(std::chrono::duration<double>(wait));
        std::size_t sent = std::min<std::size_t>(keys, 15);
        send(plan, 1, sent);
        const std::int64_t frame2 = st::wait_end(first_tick, 0.05f), frame3 = st::wait_end(frame2, 0.05f);
        int late = -1;
        std::vector<double> takes;
        for (int i = 0; i < 20000; ++i) {
            const Game::Trace t = game_.trace();
            takes.assign(t.takes.begin() + static_cast<std::ptrdiff_t>(std::min(taken_before, t.takes.size())), t.takes.end());
            if (late < 0 && !takes.empty()) {
                // Which frame took the first key: the next after the first, or the one after.
                const std::int64_t first = st::tick_of(st::time_of_day(takes.front()));
                late = first == frame2 ? 0 : first == frame3 ? 1 : -2;
                if (late == -2) {
                    ADD_FAILURE() << "first key taken in tick " << first << ", frames at " << frame2 << ", " << frame3;
                    return {-1, 0};
                }
                in_flight(late);
            }
            if (takes.size() >= keys) break;
            if (sent < keys && sent - takes.size() <= 7) {
                const std::size_t more = std::min(keys - sent, 14 - (sent - takes.size()));
                send(plan, 1 + sent, more);
                sent += more;
            }
            std::this_thread::sleep_for(2ms);
        }
        if (takes.size() < keys) {
            ADD_FAILURE() << "the dart's keys were not all taken";
            return {-1, 0};
        }
        // Every key after the first was taken one frame later.
        std::int64_t frame = st::tick_of(st::time_of_day(takes.front()));
        for (std::size_t i = 1; i < takes.size(); ++i) {
            frame = st::wait_end(frame, 0.05f);
            EXPECT_EQ(st::tick_of(st::time_of_day(takes[i])), frame) << "key " << i + 1 << " of the dart";
        }
        return {late, takes.back()};
    }

private:
    Game& game_;
    Child xdotool_;
};

}  // namespace

bool play_to_finish(const XServer& x, Game& game) {
    Thrower thrower(x, game);
    st::Generator g;
    std::vector<st::Plan> candidates = st::plans(g);
    const double name_sent = epoch_now();
    game.key("Return");
    std::int64_t first_tick = st::tick_of(st::time_of_day(thrower.first_present_after(name_sent + 2.9)));
    float remaining = 301;
    bool open = false;
    int dart = 0;
    bool finished = false;
    while (!finished && dart < 30) {
        const std::optional<st::Plan> plan = st::choose(candidates, remaining, open);
        if (!plan) {
            ADD_FAILURE() << "no dart in reach at " << remaining;
            return false;
        }
        const auto [late, enter] = thrower.throw_dart(plan->keys, first_tick, [&](int late_frames) {
            // The next dart starts where this one leaves the generator.
            st::fly(g, plan->keys, late_frames);
            candidates = st::plans(g);
        });
        if (late < 0) return false;
        ++dart;
        const float v = plan->score.points;
        const bool double_or_bull = plan->score.hitkind == "tupla" || v == 50;
        if (open || double_or_bull) {
            remaining -= v;
            open = true;
        }
        finished = remaining == 0;
        if (finished) break;
        // The next dart starts at once, or after a second at the end of a visit.
        if (dart % 3 != 0) {
            first_tick = st::tick_of(st::time_of_day(enter));
        } else {
            first_tick = st::tick_of(st::time_of_day(thrower.first_present_after(enter + 0.5)));
        }
    }
    if (!finished) ADD_FAILURE() << "still " << remaining << " after " << dart << " darts";
    return finished;
}

bool wait_for_finish_prompt(const Game& game) {
    const Game::Trace thrown = game.trace();
    if (thrown.takes.empty()) return false;
    const double enter = thrown.takes.back();
    Game::Trace t;
    return wait_for_trace(
        game, [&](const Game::Trace& now) { return !now.key_waits.empty() && now.key_waits.back() > enter; }, t, 15s);
}

}  // namespace zelko::e2e
