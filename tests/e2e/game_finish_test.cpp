// A whole 301 game played to its finish in a real window, darts steered
// from outside (steering.hpp), by a player whose name has ä, ö and å.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

#include "e2e/finishing.hpp"
#include "e2e/session.hpp"
#include "e2e/steering.hpp"

namespace zelko::e2e {
namespace {

namespace st = steering;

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
    ASSERT_TRUE(play_to_finish(x, game));

    // Then a key half a second into the finish screen shows at once (after
    // the list has been saved and flushed to the disk: no bound on that)
    ASSERT_TRUE(wait_for_finish_prompt(game)) << "the finish screen never waited for a key";
    std::this_thread::sleep_for(500ms);
    const double answer_ms = key_to_screen_ms(game, "Return");
    std::printf("key to screen, sound off, finish prompt, Return: %g ms\n", answer_ms);
    EXPECT_GE(answer_ms, 0);
    // and 301.dat holds the name in code page 437 at place 1 (ä 84, ö 94,
    // å 86) with the game's time
    std::string list;
    EXPECT_TRUE(poll_until([&] {
        list = game.file("301.dat");
        return list.rfind("M\x94k\x94 K\x84p\x86\r\n", 0) == 0;
    })) << "the name never entered 301.dat";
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
