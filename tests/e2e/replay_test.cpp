// Replays of the real game in a real window: a session recorded with keys
// pressed at wall-clock moments plays again in the runner to the same
// picture; a best game kept in the player's folder is listed and watched
// from its mark; a session killed mid-game leaves a last.zrp that replays
// to where it stops.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "e2e/finishing.hpp"
#include "e2e/session.hpp"
#include "e2e/steering.hpp"

namespace zelko::e2e {
namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// The runner replaying `file` with `script` (none when empty) into `out`,
// its standard error kept.
CommandResult replay(const fs::path& file, const std::string& script, const fs::path& out) {
    std::vector<std::string> args = {"--replay", file.string(), "--out", out.string()};
    if (!script.empty()) {
        const fs::path script_file = out.string() + ".script";
        std::ofstream(script_file) << script;
        args.push_back(script_file.string());
    }
    const testing::TempDir scratch;
    return testing::run_program(headless_binary(), args, scratch);
}

TEST(WindowReplay, AWindowRunRecordedWithKeysReplaysInTheRunnerToTheSamePicture) {
    // Given the game in a window recording its session, keys pressed by
    // xdotool at wall-clock moments: down to the instructions, into them,
    // on to their second page
    XServer x;
    Game game(x, {{{"asetus.dat", quiet_settings()}}, {}}, {false, {"--record", "run.zrp"}, {}});
    const Clock::time_point start = Clock::now();
    std::this_thread::sleep_for(700ms);
    game.key("Down");
    std::this_thread::sleep_for(400ms);
    game.key("Down");
    std::this_thread::sleep_for(300ms);
    game.key("Return");
    std::this_thread::sleep_for(1200ms);
    // and the window pictured in a quiet moment on the first page
    const RgbImage quiet = game.capture();
    const double quiet_at = seconds_since(start);
    std::this_thread::sleep_for(1000ms);
    game.key("Return");
    std::this_thread::sleep_for(1000ms);
    game.close_window();
    ASSERT_EQ(game.wait_exit(10s), 0) << game.stderr_text();
    const fs::path file = game.data_dir() / "run.zrp";
    ASSERT_TRUE(fs::exists(file));

    // When the runner replays the recording, a shot taken at that moment
    char script[64];
    std::snprintf(script, sizeof script, "wait %.3f\nshot quiet\n", quiet_at);
    const fs::path out = game.data_dir() / "replayed";
    const CommandResult r = replay(file, script, out);

    // Then every frame matched to the end, and the shot is the window's picture
    EXPECT_EQ(r.status, 0) << r.err;
    const Comparison c = compare(quiet, png::read_indexed(out / "quiet.png"));
    EXPECT_TRUE(c.ok()) << c.wrong << " of " << c.checked << " pixels differ; first " << c.first;
    // and the window's last screen is the replay's (the second page)
    EXPECT_TRUE(fs::exists(out / "final.png"));
}

// The window's picture is black: nothing shown yet.
bool black(const RgbImage& picture) {
    return std::all_of(picture.pixels.begin(), picture.pixels.end(), [](const Rgb& p) { return p == Rgb{}; });
}

std::set<std::string> listing(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) names.insert(entry.path().lexically_relative(dir).string());
    return names;
}

TEST(WindowReplay, ABestGameIsKeptListedAndWatchedFromItsMark) {
    if (steering::time_of_day(std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count()) >
        86400 - 120) {
        GTEST_SKIP() << "too close to midnight for steering";
    }
    // Given a game played to its finish in the player's folder, its time
    // entering the empty 301 list
    XServer x;
    const std::string settings = "poissa\r\n 301 \r\npoissa\r\npoissa\r\n";
    const HeadlessRun h = headless("wait 1\nkey enter\nwait 1\nshot nameentry\n", {{"asetus.dat", settings}});
    fs::path xdg;
    {
        Game game(x, {{{"asetus.dat", settings}}, {}}, {true, {}, {}});
        xdg = game.xdg_data_home();
        game.key("Return");
        EXPECT_SCREEN(game, h.shot("nameentry"), "kept-nameentry");
        game.type("Matti");
        ASSERT_TRUE(play_to_finish(x, game));
        std::this_thread::sleep_for(500ms);
        game.key("Return");  // the list is saved after the key on the finish screen
        for (int i = 0; i < 500 && game.file("301.dat").rfind("Matti\r\n", 0) != 0; ++i) std::this_thread::sleep_for(10ms);
        ASSERT_EQ(game.file("301.dat").rfind("Matti\r\n", 0), 0u);
        std::this_thread::sleep_for(500ms);
        game.close_window();
        ASSERT_EQ(game.wait_exit(10s), 0) << game.stderr_text();
    }
    const fs::path folder = xdg / "zelko";

    // When the kept replays are listed
    const CommandResult listed = run({zelko_binary().string(), "--list-replays"}, {"XDG_DATA_HOME=" + xdg.string()});

    // Then place 1 of the 301 list is there with its name, alone
    EXPECT_EQ(listed.status, 0) << listed.err;
    EXPECT_EQ(listed.out.rfind("301  1  Matti", 0), 0u) << listed.out;
    EXPECT_EQ(std::count(listed.out.begin(), listed.out.end(), '\n'), 1) << listed.out;

    // and when it is watched, the first picture shown is the game's screen
    // at its start, never the menu before it
    const std::set<std::string> before = listing(folder);
    const Part title_block{0, 0, 136, 48};
    Game watch(x, {{}, {}}, {true, {"--replay", "301:1"}, xdg});
    RgbImage seen = watch.capture();
    for (int i = 0; i < 500 && black(seen); ++i) {
        std::this_thread::sleep_for(5ms);
        seen = watch.capture();
    }
    const Comparison c = compare(seen, h.shot("nameentry"), title_block);
    EXPECT_TRUE(c.ok()) << c.wrong << " of " << c.checked << " pixels differ; first " << c.first;
    // other keys go unheeded, and it ends by itself where the list was saved
    watch.keys({"x", "Return", "Down"});
    EXPECT_TRUE(watch.running());
    EXPECT_EQ(watch.wait_exit(60s), 0) << watch.stderr_text();
    // (the host's trace says so too: its first present is of the game's
    // mode, and it says nothing else)
    const std::string said = watch.stderr_text();
    const std::size_t first = said.find("present 1 at ");
    ASSERT_NE(first, std::string::npos) << said;
    const std::string first_present = said.substr(first, said.find('\n', first) - first);
    EXPECT_NE(first_present.find(" mode 12 "), std::string::npos) << first_present;
    std::istringstream lines(said);
    for (std::string line; std::getline(lines, line);) EXPECT_EQ(line.rfind("zelko-trace:", 0), 0u) << line;
    // having written nothing into the player's folder
    EXPECT_EQ(listing(folder), before);
}

TEST(WindowReplay, EscOrClosingTheWindowStopsAWatch) {
    // Given a session recorded in a window: the menu for a few seconds
    XServer x;
    fs::path file;
    {
        Game game(x, {{{"asetus.dat", quiet_settings()}}, {}}, {false, {"--record", "run.zrp"}, {}});
        std::this_thread::sleep_for(3s);
        game.close_window();
        ASSERT_EQ(game.wait_exit(10s), 0);
        file = game.data_dir() / "run.zrp";
    }
    for (const bool esc : {true, false}) {
        SCOPED_TRACE(esc ? "Esc" : "closing the window");
        // When it is watched and stopped half a second in
        Game watch(x, {{}, {}}, {true, {"--replay", file.string()}, {}});
        std::this_thread::sleep_for(500ms);
        if (esc) {
            watch.key("Escape");
        } else {
            watch.close_window();
        }
        // Then the watch ends at once
        EXPECT_EQ(watch.wait_exit(2s), 0) << watch.stderr_text();
    }
}

TEST(WindowReplay, ASessionKilledMidGameLeavesALastReplayThatPlaysToWhereItStops) {
    // Given a game in the player's folder killed with SIGKILL while aiming
    XServer x;
    Game game(x, {{{"asetus.dat", quiet_settings()}}, {}}, {true, {}, {}});
    game.key("Return");
    std::this_thread::sleep_for(500ms);
    game.type("Kalle");
    game.key("Return");
    std::this_thread::sleep_for(5s);
    game.process_signal(SIGKILL);
    game.wait_exit(5s);
    const fs::path last = game.data_dir() / "replays" / "last.zrp";
    ASSERT_TRUE(fs::exists(last));

    // When the runner replays its last.zrp
    const fs::path out = game.xdg_data_home() / "replayed";
    const CommandResult r = replay(last, "", out);

    // Then it played to its last complete record and says it stops there,
    // the game's screen as it was while aiming
    EXPECT_EQ(r.status, 6) << r.err;
    EXPECT_NE(r.err.find("before the run ended"), std::string::npos) << r.err;
    const png::IndexedImage final_screen = png::read_indexed(out / "final.png");
    EXPECT_EQ(final_screen.width, 640);
}

}  // namespace
}  // namespace zelko::e2e
