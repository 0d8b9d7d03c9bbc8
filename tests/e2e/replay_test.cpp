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
#include "host/logic/replay_file.hpp"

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
    const HeadlessRun h = headless(
        "wait 1\nkey down\nwait 0.3\nkey down\nwait 0.3\nkey enter\nwait 1\nshot page1\nkey enter\nwait 1\nshot page2\n",
        {{"asetus.dat", quiet_settings()}});
    Game game(x, {{{"asetus.dat", quiet_settings()}}, {}}, {false, {"--record", "run.zrp"}, {}});
    std::this_thread::sleep_for(700ms);
    game.key("Down");
    std::this_thread::sleep_for(400ms);
    game.key("Down");
    std::this_thread::sleep_for(300ms);
    game.key("Return");
    // and the window pictured in a quiet moment on the first page, once it
    // shows the page whole
    EXPECT_SCREEN(game, h.shot("page1"), "recorded-page1");
    const double quiet_epoch = epoch_now();
    const RgbImage quiet = game.capture();
    std::this_thread::sleep_for(1000ms);
    game.key("Return");
    EXPECT_SCREEN(game, h.shot("page2"), "recorded-page2");
    const RgbImage last = game.capture();
    game.close_window();
    ASSERT_EQ(game.wait_exit(10s), 0) << game.stderr_text();
    const fs::path file = game.data_dir() / "run.zrp";
    ASSERT_TRUE(fs::exists(file));

    // When the runner replays the recording, a shot taken at that moment of
    // the recording's time (counted from the run's start, which its header
    // keeps as a local time of day)
    const double run_start = static_cast<double>(host::replay::read_header(file).start_time_us) / 1e6;
    double quiet_at = steering::time_of_day(quiet_epoch) - run_start;
    if (quiet_at < 0) quiet_at += 86400;  // the run began before midnight
    char script[64];
    std::snprintf(script, sizeof script, "wait %.3f\nshot quiet\n", quiet_at);
    const fs::path out = game.data_dir() / "replayed";
    const CommandResult r = replay(file, script, out);

    // Then every frame matched to the end, and the shot is the window's picture
    EXPECT_EQ(r.status, 0) << r.err;
    const Comparison c = compare(quiet, png::read_indexed(out / "quiet.png"));
    EXPECT_TRUE(c.ok()) << c.wrong << " of " << c.checked << " pixels differ; first " << c.first;
    // and the window's last screen is the replay's (the second page)
    const Comparison f = compare(last, png::read_indexed(out / "final.png"));
    EXPECT_TRUE(f.ok()) << f.wrong << " of " << f.checked << " pixels differ; first " << f.first;
}

// The window's picture is black: nothing shown yet.
bool black(const RgbImage& picture) {
    return std::all_of(picture.pixels.begin(), picture.pixels.end(), [](const Rgb& p) { return p == Rgb{}; });
}

TEST(WindowReplay, ABestGameIsKeptListedAndWatchedFromItsMark) {
    if (steering::time_of_day(epoch_now()) > 86400 - 120) GTEST_SKIP() << "too close to midnight for steering";
    // Given a game played to its finish in the player's folder, its time
    // entering the empty 301 list
    XServer x;
    const std::string settings = "poissa\r\n 301 \r\npoissa\r\npoissa\r\n";
    const HeadlessRun h = headless("wait 1\nkey enter\nwait 1\nshot nameentry\n", {{"asetus.dat", settings}});
    fs::path xdg;
    double played_s = 0;  // from the Enter that starts the game to the key on its finish screen
    {
        Game game(x, {{{"asetus.dat", settings}}, {}}, {true, {}, {}});
        xdg = game.xdg_data_home();
        game.key("Return");
        EXPECT_SCREEN(game, h.shot("nameentry"), "kept-nameentry");
        game.type("Matti");
        const Clock::time_point game_start = Clock::now();
        ASSERT_TRUE(play_to_finish(x, game));
        ASSERT_TRUE(wait_for_finish_prompt(game)) << "the finish screen never waited for a key";
        game.key("Return");  // the list is saved after the key on the finish screen
        played_s = seconds_since(game_start);
        EXPECT_TRUE(poll_until([&] { return game.file("301.dat").rfind("Matti\r\n", 0) == 0; }))
            << "Matti never entered 301.dat";
        ASSERT_EQ(game.file("301.dat").rfind("Matti\r\n", 0), 0u);
        // and the game's replay kept once the list is saved (written whole,
        // then renamed into place)
        const fs::path replays = game.data_dir() / "replays";
        EXPECT_TRUE(poll_until([&] {
            for (const auto& entry : fs::directory_iterator(replays)) {
                const std::string name = entry.path().filename().string();
                if (name.rfind("301-", 0) == 0 && entry.path().extension() == ".zrp") return true;
            }
            return false;
        })) << "no replay of the game was kept in " << replays;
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
    const Clock::time_point watch_start = Clock::now();
    Game watch(x, {{}, {}}, {true, {"--replay", "301:1"}, xdg});
    RgbImage seen;
    ASSERT_TRUE(poll_until([&] {
        seen = watch.capture();
        return !black(seen);
    })) << "the watch never showed a picture";
    const Comparison c = compare(seen, h.shot("nameentry"), title_block);
    EXPECT_TRUE(c.ok()) << c.wrong << " of " << c.checked << " pixels differ; first " << c.first;
    // other keys go unheeded, and it ends by itself where the list was saved,
    // having played the game at its pace (keys heeded would end it at once);
    // the window says so in its title and stays until a key
    watch.keys({"x", "Return", "Down"});
    Game::Trace t;
    ASSERT_TRUE(wait_for_trace(watch, [](const Game::Trace& now) { return !now.holds.empty(); }, t, 60s))
        << watch.stderr_text();
    EXPECT_GE(seconds_since(watch_start), played_s - 1) << "the watch ended before the game it replays";
    EXPECT_EQ(watch.title(), "Zelko: toisto päättyi");
    EXPECT_TRUE(watch.running());
    watch.key("space");
    EXPECT_EQ(watch.wait_exit(5s), 0) << watch.stderr_text();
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
    // Given a session recorded in a window: the menu for six seconds (a watch
    // that missed its stop would run on well past the two it is given)
    XServer x;
    fs::path file;
    {
        Game game(x, {{{"asetus.dat", quiet_settings()}}, {}}, {false, {"--record", "run.zrp"}, {}});
        std::this_thread::sleep_for(6s);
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
            // (F12 first, the player's pictures folder set to ~/Kuvat: the
            // picture goes there, not into the watch's private folder)
            fs::create_directories(watch.config_home());
            write_bytes(watch.config_home() / "user-dirs.dirs", "XDG_PICTURES_DIR=\"$HOME/Kuvat\"\n");
            watch.key("F12");
            const fs::path picture = watch.home() / "Kuvat" / "Zelko" / "zelko-0001.png";
            EXPECT_TRUE(poll_until([&] {
                return watch.stderr_text().find("zelko: screenshot saved as " + picture.string() + "\n") != std::string::npos;
            })) << watch.stderr_text();
            EXPECT_TRUE(fs::exists(picture));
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
    const HeadlessRun h =
        headless("wait 1\nkey enter\nwait 1\nshot nameentry\ntype Kalle\nkey enter\nwait 5\nshot aiming\n",
                 {{"asetus.dat", quiet_settings()}});
    Game game(x, {{{"asetus.dat", quiet_settings()}}, {}}, {true, {}, {}});
    game.key("Return");
    EXPECT_SCREEN(game, h.shot("nameentry"), "killed-nameentry");
    game.type("Kalle");
    game.key("Return");
    ASSERT_TRUE(wait_for_aiming(game, h.shot("aiming"), h.shot("nameentry")));
    game.process_signal(SIGKILL);
    ASSERT_TRUE(game.wait_exit(5s).has_value()) << "the killed game did not end";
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
    const Comparison c = compare(read_rgb_png(out / "final.png"), h.shot("aiming"), message_lines);
    EXPECT_TRUE(c.ok()) << c.wrong << " of " << c.checked << " pixels differ; first " << c.first;
}

}  // namespace
}  // namespace zelko::e2e
