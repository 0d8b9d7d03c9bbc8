// The menus' screens in a real window, each compared with the picture the
// headless runner makes for the same keys, and the files they write.
#include <gtest/gtest.h>

#include <csignal>

#include "common/program_end.hpp"
#include "e2e/session.hpp"

namespace zelko::e2e {
namespace {

TEST(WindowScreens, ASettingsChangeIsShownAndSavedToTheSettingsFile) {
    // Given the game at its main menu (sound on, 301, TOP-5 shown, no wiping)
    XServer x;
    Game game(x);
    const HeadlessRun h = headless(
        "wait 1\nshot menu\nkey down\nwait 0.5\nkey enter\nwait 0.5\n"
        "key enter\nwait 0.5\nkey down\nwait 0.5\nkey enter\nwait 0.5\nshot changed\n"
        "key down\nwait 0.5\nkey down\nwait 0.5\nkey down\nwait 0.5\nkey enter\nwait 0.5\nshot back\n");
    EXPECT_SCREEN(game, h.shot("menu"), "settings-menu");

    // When the player turns the sound off and the game mode to 501
    game.keys({"Down", "Return", "Return", "Down", "Return"});
    EXPECT_SCREEN(game, h.shot("changed"), "settings-changed");
    // and leaves through "Takaisin..."
    game.keys({"Down", "Down", "Down", "Return"});

    // Then the main menu is back with the highlight on "Asetukset", and
    // asetus.dat holds the new settings, byte for byte as the runner wrote them
    EXPECT_SCREEN(game, h.shot("back"), "settings-back");
    const std::string expected = "poissa\r\n 501 \r\np\x84\x84ll\x84\r\npoissa\r\n";
    EXPECT_EQ(read_file(h.data / "asetus.dat"), expected);
    EXPECT_EQ(game.file("asetus.dat"), expected);
}

TEST(WindowScreens, InstructionPagesFollowEachOtherAndLeadBackToTheTitle) {
    // Given the game at its main menu
    XServer x;
    Game game(x);
    const HeadlessRun h = headless(
        "wait 1\nshot menu\nkey down\nwait 0.3\nkey down\nwait 0.3\nkey enter\nwait 1\nshot page1\n"
        "key enter\nwait 1\nshot page2\nkey enter\nwait 1\nshot back\n");
    EXPECT_SCREEN(game, h.shot("menu"), "ohjeet-menu");

    // When "Ohjeet" is chosen, then a key pressed on each page
    game.keys({"Down", "Down", "Return"});
    EXPECT_SCREEN(game, h.shot("page1"), "ohjeet-page1");
    game.key("Return");
    EXPECT_SCREEN(game, h.shot("page2"), "ohjeet-page2");
    game.key("Return");

    // Then the title is drawn anew with the highlight on "Ohjeet"
    EXPECT_SCREEN(game, h.shot("back"), "ohjeet-back");
}

TEST(WindowScreens, Top5PagesResetOnNAndF12TakesAScreenshotTheProgramNeverSees) {
    // Given the game at its main menu in a folder given with --dir, a 501
    // list with one player in it, no pictures folder set (none asked of
    // xdg-user-dir) and a screenshot of an earlier session in ~/Pictures/Zelko
    XServer x;
    const std::string list501 =
        "Pekka\r\nTuntematon\r\nTuntematon\r\nTuntematon\r\nTuntematon\r\n 45.3 \r\n 999.9 \r\n 999.9 \r\n 999.9 \r\n 999.9 \r\n";
    const std::string earlier = "not a picture, but it must stay";
    Game game(x, {{{"501.dat", list501}}, {}});
    const fs::path pictures = game.home() / "Pictures" / "Zelko";
    fs::create_directories(pictures);
    write_bytes(pictures / "zelko-0005.png", earlier);
    const std::set<std::string> in_dir = listing(game.data_dir());
    const HeadlessRun h = headless(
        "wait 1\nshot menu\nkey down\nwait 0.3\nkey down\nwait 0.3\nkey down\nwait 0.3\nkey enter\nwait 1\n"
        "shot page1\nkey enter\nwait 1\nshot page2\nkey n\nwait 1\nshot reset\nkey enter\nwait 1\nshot back\n",
        {{"501.dat", list501}});
    EXPECT_SCREEN(game, h.shot("menu"), "top5-menu");

    // When "TOP-5" is chosen, the 301 list is shown
    game.keys({"Down", "Down", "Down", "Return"});
    EXPECT_SCREEN(game, h.shot("page1"), "top5-page1");

    // and F12 pressed twice there
    const std::size_t arrived = game.trace().arrivals.size();
    game.key("F12");
    game.key("F12");
    // Then two pictures are saved after the earlier one, which stays as it
    // was, nothing in the game's folder (the game says where each went once
    // it is written, on standard error and in the window's title)
    const fs::path first = pictures / "zelko-0006.png", second = pictures / "zelko-0007.png";
    ASSERT_TRUE(poll_until([&] { return game.stderr_text().find("zelko: screenshot saved as " + second.string() + "\n") != std::string::npos; }))
        << "the second screenshot was never saved; the game said: " << game.stderr_text();
    EXPECT_NE(game.stderr_text().find("zelko: screenshot saved as " + first.string() + "\n"), std::string::npos);
    EXPECT_EQ(game.title(), "Kuva tallennettu: " + second.string());
    ASSERT_TRUE(fs::exists(first));
    ASSERT_TRUE(fs::exists(second));
    EXPECT_EQ(read_file(pictures / "zelko-0005.png"), earlier);
    EXPECT_EQ(listing(game.data_dir()), in_dir);
    // each the window's 4:3 picture, pixel for pixel
    const RgbImage window = game.capture();
    const RgbImage shot = read_rgb_png(first);
    const Area area = area_4x3(window.width, window.height);
    ASSERT_EQ(shot.width, area.w);
    ASSERT_EQ(shot.height, area.h);
    long differ = 0;
    for (int y = 0; y < shot.height; ++y)
        for (int sx = 0; sx < shot.width; ++sx) differ += !(shot.at(sx, y) == window.at(area.x + sx, area.y + y));
    EXPECT_EQ(differ, 0);
    EXPECT_TRUE(compare(read_rgb_png(second), h.shot("page1")).ok());
    // and the page, which any other key would end, is still shown: the
    // program got no key from them (it would have come with the pictures)
    EXPECT_EQ(game.trace().arrivals.size(), arrived);
    EXPECT_TRUE(compare(game.capture(), h.shot("page1")).ok());
    // and a few seconds on the title is the game's own again
    EXPECT_TRUE(poll_until([&] { return game.title() == "Zelko"; }, 8s)) << game.title();

    // When Enter goes on to the 501 list and N resets it
    game.key("Return");
    EXPECT_SCREEN(game, h.shot("page2"), "top5-page2");
    game.key("n");
    EXPECT_SCREEN(game, h.shot("reset"), "top5-reset");
    // Then 501.dat holds the reset list and 301.dat is untouched
    EXPECT_EQ(game.file("501.dat"), read_file(h.data / "501.dat"));
    EXPECT_EQ(game.file("501.dat").find("Pekka"), std::string::npos);
    EXPECT_EQ(game.file("301.dat"), read_file(source_dir() / "data" / "301.dat"));

    // When Enter leaves the last page, the menu is back on "TOP-5"
    game.key("Return");
    EXPECT_SCREEN(game, h.shot("back"), "top5-back");
}

TEST(WindowScreens, LopetaLeavesTheExitScreenInTheWindowUntilAKeyAClickOrASignal) {
    const HeadlessRun h = headless("wait 1\nshot menu\nkey up\nwait 0.5\nkey enter\nwait 1\n");
    ASSERT_EQ(h.status, exit_code(ExitStatus::normal));
    enum class End { key, click, stop_signal };
    for (const End end : {End::key, End::click, End::stop_signal}) {
        SCOPED_TRACE(end == End::key ? "a key" : end == End::click ? "a click" : "SIGTERM");
        // Given the game at its main menu
        XServer x;
        Game game(x);
        EXPECT_SCREEN(game, h.shot("menu"), "lopeta-menu");

        // When the player chooses "Lopeta" (Up wraps to it)
        game.keys({"Up", "Return"});

        // Then the window holds the exit screen as the runner draws it, its
        // text on standard output, the game still running
        Game::Trace t;
        ASSERT_TRUE(wait_for_trace(game, [](const Game::Trace& now) { return !now.holds.empty(); }, t, 10s))
            << "the window never held its last screen: " << game.stderr_text();
        EXPECT_SCREEN(game, h.shot("final"), "lopeta-exit-screen");
        const std::string text = game.stdout_text();
        EXPECT_EQ(text, terminal_text(h.text("final")));
        EXPECT_NE(text.find("Zelko v.2.1"), std::string::npos);
        EXPECT_TRUE(game.running());

        // and when a key, a click or a stop signal comes, it ends with status 0
        if (end == End::key) game.key("Return");
        if (end == End::click) {
            ASSERT_EQ(x.x({"xdotool", "mousemove", "--window", game.window(), "40", "40", "click", "1"}).status, 0);
        }
        if (end == End::stop_signal) game.process_signal(SIGTERM);
        EXPECT_EQ(game.wait_exit(5s), std::optional<int>(exit_code(ExitStatus::normal)));
        EXPECT_EQ(game.stdout_text(), text);
        for (const auto& [name, bytes] : delivered_files()) EXPECT_EQ(game.file(name), bytes) << name;
    }
}

}  // namespace
}  // namespace zelko::e2e
