// The window itself: any size keeps the picture at 4:3 with black bars,
// Alt+Enter goes to fullscreen and back without the program seeing it, and
// a hang-up, an interrupt or a termination ends the game like a closed window.
#include <gtest/gtest.h>

#include <csignal>
#include <thread>

#include "common/program_end.hpp"
#include "e2e/session.hpp"

namespace zelko::e2e {
namespace {

bool fullscreen(const XServer& x, const Game& game) {
    const auto r = x.x({"xprop", "-id", game.window(), "_NET_WM_STATE"});
    return r.out.find("_NET_WM_STATE_FULLSCREEN") != std::string::npos;
}

// Polls until the window has the given size.
bool sized(const Game& game, int w, int h) {
    for (int i = 0; i < 250; ++i) {
        if (game.size() == std::pair{w, h}) return true;
        std::this_thread::sleep_for(20ms);
    }
    return false;
}

TEST(Window, AResizedWindowKeeps4by3WithBlackBars) {
    // Given the game at its main menu
    XServer x;
    Game game(x);
    const HeadlessRun h = headless("wait 1\nshot menu\n");
    EXPECT_SCREEN(game, h.shot("menu"), "resize-menu");
    // (in the top left corner, so that the larger sizes fit on the screen)
    x.x({"xdotool", "windowmove", "--sync", game.window(), "0", "0"});

    struct Case {
        int w, h;
    };
    for (const Case c : {Case{1000, 600}, Case{640, 800}, Case{1234, 925}}) {
        // When the window is resized (wide: bars left and right; tall: above and below)
        x.x({"xdotool", "windowsize", game.window(), std::to_string(c.w), std::to_string(c.h)});
        ASSERT_TRUE(sized(game, c.w, c.h)) << c.w << "x" << c.h << " but " << game.size().first << "x"
                                            << game.size().second;
        // Then the picture fills the largest 4:3 area, the rest black
        EXPECT_SCREEN(game, h.shot("menu"), "resize-" + std::to_string(c.w) + "x" + std::to_string(c.h));
    }
}

TEST(Window, AltEnterGoesFullscreenAndBackUnseenByTheProgram) {
    // Given the game at its main menu, under a window manager
    XServer x(true);
    Game game(x);
    const HeadlessRun h = headless("wait 1\nshot menu\n");
    EXPECT_SCREEN(game, h.shot("menu"), "fullscreen-menu");
    ASSERT_FALSE(fullscreen(x, game));

    // When Alt+Enter is pressed
    const std::size_t arrived = game.trace().arrivals.size();
    game.key("alt+Return");
    // Then the window covers the whole screen, the picture 4:3 in it
    EXPECT_TRUE(poll_until([&] { return fullscreen(x, game); })) << "the window never went fullscreen";
    EXPECT_TRUE(sized(game, x.width(), x.height()));
    EXPECT_SCREEN(game, h.shot("menu"), "fullscreen-on");

    // When Alt+Enter is pressed again, the window is a window again
    game.key("alt+Return");
    EXPECT_TRUE(poll_until([&] { return !fullscreen(x, game); })) << "the window stayed fullscreen";
    // and the menu never took the Enter (no key came to the program with the
    // two toggles): it still shows, highlight on "Aloita peli"
    EXPECT_EQ(game.trace().arrivals.size(), arrived);
    EXPECT_SCREEN(game, h.shot("menu"), "fullscreen-off");
}

TEST(Window, AltEnterWithoutAWindowManagerDrawsForTheWindowsSizeEachTime) {
    // Given the game at its main menu on a bare X server
    XServer x;
    Game game(x);
    const HeadlessRun h = headless("wait 1\nshot menu\n");
    EXPECT_SCREEN(game, h.shot("menu"), "bare-menu");
    const auto windowed = game.size();
    // When Alt+Enter asks for fullscreen and back, twice (with no window
    // manager to grant it, the window keeps its size)
    for (int round = 0; round < 4; ++round) {
        const double sent = epoch_now();
        game.key("alt+Return");
        // Then the window is drawn anew (the toggle handled), the whole
        // picture fitting the window as it is, each time
        Game::Trace t;
        ASSERT_TRUE(wait_for_trace(
            game, [&](const Game::Trace& now) { return !now.presents.empty() && now.presents.back() > sent; }, t))
            << "nothing drawn after Alt+Enter " << round + 1;
        ASSERT_EQ(game.size(), windowed);
        EXPECT_SCREEN(game, h.shot("menu"), "bare-" + std::to_string(round));
    }
}

TEST(Window, HangUpInterruptAndTerminationEndTheGameAtOnceFromAnyWait) {
    struct Case {
        int sig;
        bool in_key_wait;  // else idle in the main menu
    };
    for (const Case c : {Case{SIGHUP, false}, Case{SIGHUP, true}, Case{SIGINT, false}, Case{SIGTERM, true}}) {
        SCOPED_TRACE(std::string(strsignal(c.sig)) + (c.in_key_wait ? ", name entry" : ", main menu"));
        // Given the game waiting with nothing to do
        XServer x;
        Game game(x);
        const HeadlessRun h = headless("wait 1\nshot menu\nkey enter\nwait 1\nshot nameentry\n");
        EXPECT_SCREEN(game, h.shot("menu"), "signal-menu");
        if (c.in_key_wait) {
            game.key("Return");
            EXPECT_SCREEN(game, h.shot("nameentry"), "signal-nameentry");
            const double arrived = game.trace().arrivals.back();
            Game::Trace t;
            ASSERT_TRUE(wait_for_trace(
                game, [&](const Game::Trace& now) { return !now.key_waits.empty() && now.key_waits.back() > arrived; }, t))
                << "the name entry never waited for a key";
        }
        // (and a second of nothing to do)
        std::this_thread::sleep_for(1s);
        // When the signal comes
        game.process_signal(c.sig);
        // Then the game ends at once with status 0, its files untouched
        EXPECT_EQ(game.wait_exit(1s), std::optional<int>(exit_code(ExitStatus::normal)));
        EXPECT_EQ(game.stdout_text(), "");
        for (const auto& [name, bytes] : delivered_files()) EXPECT_EQ(game.file(name), bytes) << name;
    }
}

}  // namespace
}  // namespace zelko::e2e
