// The child processes that the command-line and window tests start: their
// environment, their outputs, their signals, and a run cut short by its
// timeout together with whatever it started.
#include <signal.h>
#include <stdlib.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/harness.hpp"
#include "support/spawn.hpp"

namespace zelko::testing {
namespace {

using namespace std::chrono_literals;

// True once the process `pid` is gone (or only a zombie left to be reaped).
bool gone(const std::string& pid) {
    std::ifstream stat("/proc/" + pid + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return true;
    const auto state = line.find(") ");
    return state != std::string::npos && line[state + 2] == 'Z';
}

TEST(Spawn, AnEnvironmentEntryReplacesOursAndTheOutputsAreCollected) {
    // Given a variable of ours that the child is given anew
    ASSERT_EQ(setenv("ZELKO_SPAWN_TEST", "old", 1), 0);
    // When the child lists its environment
    const Ran listed = run_to_end({.argv = {"env"}, .env = {"ZELKO_SPAWN_TEST=new"}, .out = Output::pipe()}, 10s);
    unsetenv("ZELKO_SPAWN_TEST");
    // Then it has the new value alone
    EXPECT_EQ(listed.status, 0);
    std::istringstream lines(listed.out);
    std::vector<std::string> entries;
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("ZELKO_SPAWN_TEST=", 0) == 0) entries.push_back(line);
    }
    EXPECT_EQ(entries, std::vector<std::string>{"ZELKO_SPAWN_TEST=new"});

    // When a child writes to both outputs and ends with 3, its status and
    // both outputs come back
    TempDir scratch;
    const Ran ran = run_to_end({.argv = {"sh", "-c", "echo fine; echo oops >&2; exit 3"},
                                .out = Output::pipe(),
                                .err = Output::into(scratch / "err")},
                               10s);
    EXPECT_EQ(ran.status, 3);
    EXPECT_EQ(ran.out, "fine\n");
    EXPECT_EQ(ran.err, "oops\n");
}

TEST(Spawn, ARunningChildTakesInputAndSignals) {
    TempDir scratch;
    // Given a child reading five bytes from its input into a file
    Child head({.argv = {"head", "-c", "5"}, .stdin_pipe = true, .out = Output::into(scratch / "out")});
    // When they are written, it ends normally with them in its file
    head.write_stdin("hello");
    EXPECT_EQ(head.wait_for(10s), std::optional<int>(0));
    EXPECT_EQ(scratch.read("out"), "hello");

    // Given a child that would sleep a long time
    Child sleeper({.argv = {"sleep", "30"}});
    EXPECT_TRUE(sleeper.running());
    // When it is sent SIGTERM, its status says so
    sleeper.signal(SIGTERM);
    EXPECT_EQ(sleeper.wait_for(10s), std::optional<int>(128 + SIGTERM));
    EXPECT_FALSE(sleeper.running());
}

TEST(Spawn, ARunOutOfTimeIsKilledWithWhatItStarted) {
    // Given a child that starts a sleeper holding its output open
    // When its time runs out
    const Ran ran = run_to_end({.argv = {"sh", "-c", "sleep 30 & echo $!; wait"}, .out = Output::pipe()}, 300ms);
    // Then it is reported as timed out, with what it wrote so far, and the
    // sleeper goes too
    EXPECT_EQ(ran.status, -1);
    ASSERT_FALSE(ran.out.empty());
    const std::string sleeper = ran.out.substr(0, ran.out.find('\n'));
    for (int i = 0; i < 500 && !gone(sleeper); ++i) std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(gone(sleeper)) << "process " << sleeper << " still runs";
}

TEST(Spawn, AProgramThatCannotStartThrows) {
    EXPECT_THROW(Child({.argv = {"zelko-no-such-program"}}), std::runtime_error);
    EXPECT_THROW(Child({.argv = {"true"}, .cwd = "/nonexistent-folder"}), std::runtime_error);
}

}  // namespace
}  // namespace zelko::testing
