// The real zelko binary's command line: what it prints and how it ends,
// without ever opening a window.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "changelog.hpp"
#include "common/program_end.hpp"
#include "support/harness.hpp"
#include "support/spawn.hpp"

namespace zelko::testing {
namespace {

namespace fs = std::filesystem;

// Runs the game built beside this test binary with `args`, in `scratch`, its
// data home there too, and no display.
Ran run_game(const std::vector<std::string>& args, const TempDir& scratch) {
    return run_program(beside_tests("zelko"), args, scratch,
                       {"HOME=" + (scratch / "home").string(), "XDG_DATA_HOME=" + (scratch / "data-home").string(),
                        "DISPLAY=", "WAYLAND_DISPLAY=", "SDL_VIDEODRIVER=none-here"});
}

TEST(ZelkoBinary, HelpAndVersionGoToStandardOutput) {
    TempDir scratch;
    const Ran help = run_game({"--help"}, scratch);
    EXPECT_EQ(help.status, exit_code(ExitStatus::normal));
    EXPECT_EQ(help.out.rfind("usage: zelko [--dir DIR] [--fullscreen] [--record FILE]\n", 0), 0u) << help.out;
    EXPECT_EQ(help.err, "");

    const Ran version = run_game({"--version"}, scratch);
    EXPECT_EQ(version.status, exit_code(ExitStatus::normal));
    EXPECT_EQ(version.out, "zelko " + released_version() + "\n");
    EXPECT_EQ(version.err, "");
    EXPECT_FALSE(fs::exists(scratch / "data-home"));
}

TEST(ZelkoBinary, BadUsageEndsWithStatusTwoAndMakesNothing) {
    TempDir scratch;
    scratch.write("plain-file", "x");
    struct Case {
        std::vector<std::string> args;
        std::string err;  // all of standard error
    };
    const std::string try_help = "Try 'zelko --help' for more information.\n";
    const Case cases[] = {
        {{"--bogus"}, "zelko: unrecognised option --bogus\n" + try_help},
        {{"--dir"}, "zelko: option --dir needs a folder\n" + try_help},
        {{"some-file"}, "zelko: unexpected argument some-file\n" + try_help},
        {{"--dir", (scratch / "no-such").string()}, "zelko: " + (scratch / "no-such").string() + " is not a folder\n"},
        {{"--dir", (scratch / "plain-file").string()}, "zelko: " + (scratch / "plain-file").string() + " is not a folder\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.front());
        const Ran ran = run_game(c.args, scratch);
        EXPECT_EQ(ran.status, exit_code(ExitStatus::bad_usage));
        EXPECT_EQ(ran.out, "");
        EXPECT_EQ(ran.err, c.err);
        EXPECT_FALSE(fs::exists(scratch / "data-home"));
        EXPECT_FALSE(fs::exists(scratch / "no-such"));
    }
}

TEST(ZelkoBinary, APlayersFolderThatCannotBeMadeEndsWithStatusOne) {
    // A display (a private X server) gets the start past its check for
    // one; the folder fails before any window opens.
    ZELKO_WINDOW_TOOLS();
    const VirtualDisplay display(640, 480);
    TempDir scratch;
    scratch.write("data-home", "a file where the data home should be");
    const Ran ran = run_program(beside_tests("zelko"), {}, scratch,
                                {"DISPLAY=" + display.name(), "HOME=" + (scratch / "home").string(),
                                 "XDG_DATA_HOME=" + (scratch / "data-home").string(), "WAYLAND_DISPLAY=",
                                 "SDL_VIDEODRIVER=x11"});
    EXPECT_EQ(ran.status, exit_code(ExitStatus::fatal_error));
    EXPECT_EQ(ran.err, "zelko: cannot set up the player's folder: " + (scratch / "data-home").string() +
                           " is not a folder\n");
    EXPECT_EQ(scratch.read("data-home"), "a file where the data home should be");
}

TEST(ZelkoBinary, WithoutADisplayTheOnlyErrorLinesAreTheGamesOwn) {
    // Given no display, SDL left to try its own drivers, and no
    // XDG_RUNTIME_DIR (the Wayland client library complains of that)
    TempDir scratch;
    const Ran ran = run_program(beside_tests("zelko"), {}, scratch,
                                {"HOME=" + (scratch / "home").string(), "XDG_DATA_HOME=" + (scratch / "data-home").string(),
                                 "DISPLAY=", "WAYLAND_DISPLAY=", "SDL_VIDEODRIVER=", "XDG_RUNTIME_DIR="});
    // Then it ends saying why, in the game's own lines alone
    EXPECT_EQ(ran.status, exit_code(ExitStatus::fatal_error));
    EXPECT_EQ(ran.err, "zelko: no display available (is DISPLAY or WAYLAND_DISPLAY set?)\n");
}

TEST(ZelkoBinary, AReplayPlaceNoListHasIsSaidSoBeforeAnyWindow) {
    // Given no replay kept and no display, when a place is asked for that
    // no list has, or one that keeps no replay, then the game says so, never
    // taking it for a file name
    TempDir scratch;
    for (const std::string place : {"9", "0", "3"}) {
        SCOPED_TRACE(place);
        const Ran ran = run_game({"--replay", "301:" + place}, scratch);
        EXPECT_EQ(ran.status, exit_code(ExitStatus::bad_usage));
        EXPECT_EQ(ran.err, "zelko: no kept replay at place " + place + " of the 301 list\n");
        EXPECT_EQ(ran.out, "");
    }
}

TEST(ZelkoBinary, WithoutADisplayNoFolderIsMadeAndTheGameSaysWhy) {
    // Given no display, when the game starts, then it ends at once saying
    // why, and the player's folder is neither made nor filled
    TempDir scratch;
    const Ran ran = run_game({}, scratch);
    EXPECT_EQ(ran.status, exit_code(ExitStatus::fatal_error));
    EXPECT_NE(ran.err.find("zelko: no display available"), std::string::npos) << ran.err;
    EXPECT_FALSE(fs::exists(scratch / "data-home"));
    EXPECT_FALSE(fs::exists(scratch / "home"));
}

}  // namespace
}  // namespace zelko::testing
