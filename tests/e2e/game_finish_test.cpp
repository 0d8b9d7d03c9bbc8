// A whole 301 game played to its finish in a real window, darts steered
// from outside (steering.hpp), by a player whose name has ä, ö and å.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <cmath>
#include <thread>

#include "e2e/session.hpp"
#include "e2e/steering.hpp"

namespace zelko::e2e {
namespace {

namespace st = steering;

double epoch_now() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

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

TEST(WindowGame, AFinishedGameEntersTheNameWithAeOeAaIntoTheList) {
    // (The frames are counted on the local clock's ticks, which start again
    // at midnight.)
    if (st::time_of_day(epoch_now()) > 86400 - 120) GTEST_SKIP() << "too close to midnight for steering";

    // Given sound off, 301, the TOP-5 list after a game, no wiping
    XServer x;
    const std::string settings = "poissa\r\n 301 \r\np\x84\x84ll\x84\r\npoissa\r\n";
    Game game(x, {{{"asetus.dat", settings}}, {}});
    const HeadlessRun h =
        headless("wait 1\nshot menu\nkey enter\nwait 1\nshot nameentry\ntype Mökö Käpå\nwait 0.5\nshot named\n",
                 {{"asetus.dat", settings}});
    EXPECT_SCREEN(game, h.shot("menu"), "finish-menu");
    game.key("Return");
    EXPECT_SCREEN(game, h.shot("nameentry"), "finish-nameentry");

    // When the player types a name with ä, ö and å on the Finnish layout,
    // it shows on the panel as the runner shows it
    game.type("Mökö Käpå");
    EXPECT_SCREEN(game, h.shot("named"), "finish-named");

    // and, after Enter and the countdown, throws darts to exactly zero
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
        ASSERT_TRUE(plan.has_value()) << "no dart in reach at " << remaining;
        const auto [late, enter] = thrower.throw_dart(plan->keys, first_tick, [&](int late_frames) {
            // The next dart starts where this one leaves the generator.
            st::fly(g, plan->keys, late_frames);
            candidates = st::plans(g);
        });
        ASSERT_GE(late, 0);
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
    ASSERT_TRUE(finished) << "still " << remaining << " after " << dart << " darts";

    // Then a key half a second into the finish screen shows at once (after
    // the list has been saved and flushed to the disk: no bound on that)
    std::this_thread::sleep_for(500ms);
    const double answer_ms = key_to_screen_ms(game, "Return");
    std::printf("key to screen, sound off, finish prompt, Return: %g ms\n", answer_ms);
    EXPECT_GE(answer_ms, 0);
    // and 301.dat holds the name in code page 437 at place 1 (ä 84, ö 94,
    // å 86) with the game's time
    std::string list;
    for (int i = 0; i < 500; ++i) {
        list = game.file("301.dat");
        if (list.rfind("M\x94k\x94 K\x84p\x86\r\n", 0) == 0) break;
        std::this_thread::sleep_for(10ms);
    }
    ASSERT_EQ(list.substr(0, 11), "M\x94k\x94 K\x84p\x86\r\n");
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < list.size();) {
        const auto end = list.find("\r\n", at);
        ASSERT_NE(end, std::string::npos);
        lines.push_back(list.substr(at, end - at));
        at = end + 2;
    }
    ASSERT_EQ(lines.size(), 10u);
    EXPECT_EQ(lines[1], "Tuntematon");
    const double time = std::strtod(lines[5].c_str(), nullptr);
    EXPECT_GT(time, 3);
    EXPECT_LT(time, 999.9);
    // and the TOP-5 list that follows shows it as the runner shows that file
    const HeadlessRun top5 = headless(
        "wait 1\nkey down\nwait 0.3\nkey down\nwait 0.3\nkey down\nwait 0.3\nkey enter\nwait 1\nshot page1\n",
        {{"asetus.dat", settings}, {"301.dat", list}});
    EXPECT_SCREEN(game, top5.shot("page1"), "finish-top5");
}

}  // namespace
}  // namespace zelko::e2e
