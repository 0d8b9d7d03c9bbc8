// A game in a real window: started, abandoned with Esc, or cut short by
// closing the window.
#include <gtest/gtest.h>

#include "common/program_end.hpp"
#include "e2e/session.hpp"

namespace zelko::e2e {
namespace {

// The keys that start a game from the main menu, for the headless runner:
// the name typed, then `after` seconds of the game.
std::string start_game(const std::string& name, double after) {
    return "wait 1\nshot menu\nkey enter\nwait 1\nshot nameentry\ntype " + name + "\nwait 0.5\nshot named\n" +
           "key enter\nwait " + std::to_string(after) + "\nshot aiming\n";
}

TEST(WindowGame, EscAbandonsTheGameAndTheTop5ListFollowsUnchanged) {
    // Given a game started and the name typed
    XServer x;
    Game game(x);
    const HeadlessRun h = headless(start_game("Esc", 4) + "key esc\nwait 1\nshot abandoned\n");
    EXPECT_SCREEN(game, h.shot("menu"), "esc-menu");
    game.key("Return");
    EXPECT_SCREEN(game, h.shot("nameentry"), "esc-nameentry");
    game.type("Esc");
    EXPECT_SCREEN(game, h.shot("named"), "esc-named");
    game.key("Return");
    ASSERT_TRUE(wait_for_aiming(game, h.shot("aiming"), h.shot("nameentry")));

    // When the player presses Esc while aiming
    game.key("Escape");

    // Then the title comes back with the 301 list (TOP-5 shown after a game),
    // and no best-times file has changed
    EXPECT_SCREEN(game, h.shot("abandoned"), "esc-abandoned");
    for (const auto& [name, bytes] : delivered_files()) EXPECT_EQ(game.file(name), bytes) << name;
}

TEST(WindowGame, ClosingTheWindowMidGameEndsAtOnceTouchingNoFile) {
    // Given a game under way
    XServer x;
    Game game(x);
    const HeadlessRun h = headless(start_game("Kesken", 4));
    EXPECT_SCREEN(game, h.shot("menu"), "close-menu");
    game.key("Return");
    EXPECT_SCREEN(game, h.shot("nameentry"), "close-nameentry");
    game.type("Kesken");
    game.key("Return");
    ASSERT_TRUE(wait_for_aiming(game, h.shot("aiming"), h.shot("nameentry")));

    // When the window is closed as by a window manager's close button
    game.close_window();

    // Then the program ends with status 0 and without an exit screen, and
    // every file is as it was
    EXPECT_EQ(game.wait_exit(5s), std::optional<int>(exit_code(ExitStatus::normal)));
    EXPECT_EQ(game.stdout_text(), "");
    for (const auto& [name, bytes] : delivered_files()) EXPECT_EQ(game.file(name), bytes) << name;
    EXPECT_EQ(std::distance(fs::directory_iterator(game.data_dir()), fs::directory_iterator{}), 3);
}

}  // namespace
}  // namespace zelko::e2e
