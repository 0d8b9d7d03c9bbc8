// The main menu in a real window: what it shows, and its cursor.
#include <gtest/gtest.h>

#include "e2e/session.hpp"

namespace zelko::e2e {
namespace {

TEST(WindowMenu, ShowsTheMainMenuAndMovesAndWrapsItsCursor) {
    // Given the game started on the delivered files
    XServer x;
    Game game(x);
    const HeadlessRun h = headless(
        "wait 1\nshot menu\n"
        "key down\nwait 0.5\nkey down\nwait 0.5\nshot ohjeet\n"
        "key up\nwait 0.5\nkey up\nwait 0.5\nkey up\nwait 0.5\nshot lopeta\n");

    // Then the window shows the title and the main menu, highlight on "Aloita peli"
    EXPECT_SCREEN(game, h.shot("menu"), "menu");

    // When Down is pressed twice, the markers stand beside "Ohjeet"
    game.keys({"Down", "Down"});
    EXPECT_SCREEN(game, h.shot("ohjeet"), "menu-ohjeet");

    // When Up is pressed three times, the highlight wraps from the top to "Lopeta"
    game.keys({"Up", "Up", "Up"});
    EXPECT_SCREEN(game, h.shot("lopeta"), "menu-lopeta");
}

}  // namespace
}  // namespace zelko::e2e
