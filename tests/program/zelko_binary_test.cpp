// The real zelko binary's command line: what it prints and how it ends,
// without ever opening a window.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/harness.hpp"

// Starts the built game as a child process and judges it by its exit status, its two output
// streams and the files it leaves behind. Each test makes a temporary folder and passes it to
// run_game, which points the child's home and data home into it, waits for the child to end and
// returns what was captured. The tests then check that help, version and bad usage create no data
// home, and what a start does when the folder or the display fails.
extern char** environ;

namespace zelko::testing {
namespace {

namespace fs = std::filesystem;

// A real exit status lies between 0 and 255, so the initial -1 marks a run that never started.
struct Ran {
    int status = -1;
    std::string out, err;
};

// Runs the game built beside this test binary with `args`, in `scratch`, its
// data home there too, and no display.
Ran run_game(const std::vector<std::string>& args, const TempDir& scratch) {
    // Found through the running test's own path, so the working directory does not matter.
    const fs::path binary = fs::read_symlink("/proc/self/exe").parent_path() / "zelko";
    if (!fs::exists(binary)) {
        ADD_FAILURE() << binary << " is missing: build the zelko target";
        return {};
    }
    std::vector<std::string> all{binary.string()};
    all.insert(all.end(), args.begin(), args.end());
    // argv holds pointers into the strings of all, so all must be complete before this and stay
    // alive until the spawn.
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    // With both display variables empty and a video driver name that SDL does not have, no window
    // can open even on a desktop machine.
    std::vector<std::string> env_strings{"HOME=" + (scratch / "home").string(),
                                         "XDG_DATA_HOME=" + (scratch / "data-home").string(), "DISPLAY=",
                                         "WAYLAND_DISPLAY=", "SDL_VIDEODRIVER=none-here"};
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        const std::string key = entry.substr(0, entry.find('='));
        // The inherited values of the five names set above are dropped. Otherwise a name would
        // stand twice in the environment, and which one the child sees would be uncertain.
        if (key != "HOME" && key != "XDG_DATA_HOME" && key != "DISPLAY" && key != "WAYLAND_DISPLAY" &&
            key != "SDL_VIDEODRIVER") {
            env_strings.push_back(entry);
        }
    }
    // Pointers are taken only now, since a push_back to env_strings may move its strings.
    std::vector<char*> env;
    for (std::string& e : env_strings) env.push_back(e.data());
    env.push_back(nullptr);

    const std::string out_file = (scratch / "stdout").string(), err_file = (scratch / "stderr").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Reading standard input gives end of file at once, so the child cannot wait for a terminal.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // Truncating matters because several runs share one scratch folder: each must read back its
    // own output only.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns the error number itself and leaves pid unusable on failure, so there is
    // nothing to wait for.
    if (spawned != 0) {
        ADD_FAILURE() << "cannot start " << binary;
        return {};
    }
    int wstatus = 0;
    // The output files are complete only once the child has ended, so they are read after this.
    waitpid(pid, &wstatus, 0);
    Ran ran;
    // A child killed by a signal gives 128 plus the signal number, as in a shell: signal 11
    // becomes 139, which no test here expects.
    ran.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    ran.out = scratch.read("stdout");
    ran.err = scratch.read("stderr");
    return ran;
}

TEST(ZelkoBinary, HelpAndVersionGoToStandardOutput) {
    TempDir scratch;
    const Ran help = run_game({"--help"}, scratch);
    EXPECT_EQ(help.status, 0);
    // rfind with position 0 matches only at the very start, so this is a prefix test and more help
    // text may follow.
    EXPECT_EQ(help.out.rfind("usage: zelko [--dir DIR] [--fullscreen]\n", 0), 0u) << help.out;
    EXPECT_EQ(help.err, "");

    const Ran version = run_game({"--version"}, scratch);
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "zelko 2.1\n");
    EXPECT_EQ(version.err, "");
    EXPECT_FALSE(fs::exists(scratch / "data-home"));
}

TEST(ZelkoBinary, BadUsageEndsWithStatusTwoAndMakesNothing) {
    TempDir scratch;
    scratch.write("plain-file", "x");
    struct Case {
        std::vector<std::string> args;
        std::string message;
        bool usage;  // the usage follows the message
    };
    // A malformed command line brings the usage text; a well-formed --dir whose folder is missing
    // or is a plain file brings the message alone.
    const Case cases[] = {
        {{"--bogus"}, "zelko: unrecognised option --bogus\n", true},
        {{"--dir"}, "zelko: option --dir needs a folder\n", true},
        {{"some-file"}, "zelko: unexpected argument some-file\n", true},
        {{"--dir", (scratch / "no-such").string()}, "zelko: " + (scratch / "no-such").string() + " is not a folder\n", false},
        {{"--dir", (scratch / "plain-file").string()}, "zelko: " + (scratch / "plain-file").string() + " is not a folder\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.front());
        const Ran ran = run_game(c.args, scratch);
        EXPECT_EQ(ran.status, 2);
        EXPECT_EQ(ran.out, "");
        EXPECT_EQ(ran.err.rfind(c.message, 0), 0u) << ran.err;
        // Compared in both directions, so an unwanted usage text fails as well as a missing one.
        EXPECT_EQ(ran.err.find("usage: zelko") != std::string::npos, c.usage) << ran.err;
        EXPECT_FALSE(fs::exists(scratch / "data-home"));
        // A folder named with --dir must exist already; the game does not create it.
        EXPECT_FALSE(fs::exists(scratch / "no-such"));
    }
}

TEST(ZelkoBinary, APlayersFolderThatCannotBeMadeEndsWithStatusOne) {
    TempDir scratch;
    // A plain file takes the data home's name, so no folder can be made beneath it.
    scratch.write("data-home", "a file where the data home should be");
    const Ran ran = run_game({}, scratch);
    EXPECT_EQ(ran.status, 1);
    EXPECT_EQ(ran.err, "zelko: cannot set up the player's folder: " + (scratch / "data-home").string() +
                           " is not a folder\n");
    // The file in the way must be left as it was, neither replaced nor emptied.
    EXPECT_EQ(scratch.read("data-home"), "a file where the data home should be");
}

TEST(ZelkoBinary, WithoutADisplayTheFolderIsReadyAndTheGameSaysWhy) {
    // The folder is set up before the window opens, from the build tree's
    // own delivered files; then the missing display ends the start.
    TempDir scratch;
    const Ran ran = run_game({}, scratch);
    EXPECT_EQ(ran.status, 1);
    // Only the prefix is checked. Status 1 also stands for a failed folder setup, so the files
    // below show that this run got past that step.
    EXPECT_EQ(ran.err.rfind("zelko: ", 0), 0u) << ran.err;
    for (const char* name : {"asetus.dat", "301.dat", "501.dat"}) {
        EXPECT_TRUE(fs::is_regular_file(scratch / "data-home/zelko" / name)) << name;
    }
}

}  // namespace
}  // namespace zelko::testing
