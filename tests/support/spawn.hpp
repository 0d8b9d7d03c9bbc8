// Child processes for the tests that run programs from outside: the command
// lines of the project's own programs, and the window tests' X server, window
// manager, xdotool and xwd.
//
//   Child xdotool({.argv = {"xdotool", "-"}, .env = {"DISPLAY=:5"}, .stdin_pipe = true});
//   xdotool.write_stdin("key Down\n");           // a running child
//   const Ran r = run_to_end({.argv = {"xwd", "-root"}, .out = Output::pipe()}, 10s);
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/harness.hpp"

namespace zelko::testing {

using Millis = std::chrono::milliseconds;

// Where a child's standard output or error goes.
struct Output {
    enum class To { null, file, pipe, ours };
    To to = To::null;
    std::filesystem::path file{};

    static Output null() { return {}; }
    static Output into(std::filesystem::path path) { return {To::file, std::move(path)}; }
    static Output pipe() { return {To::pipe, {}}; }  // read back by the parent (standard output only)
    static Output ours() { return {To::ours, {}}; }  // shared with the test
};

struct ChildOptions {
    std::vector<std::string> argv{};  // argv[0]: a path, or a name looked up in PATH
    std::vector<std::string> env{};   // NAME=VALUE added to (or replacing in) ours
    std::filesystem::path cwd{};      // empty: ours
    // In a process group of its own, which goes with it when it ends, so that
    // a test's end takes along whatever the child started.
    bool own_group = true;
    bool stdin_pipe = false;          // standard input from write_stdin; otherwise /dev/null
    Output out{}, err{};              // /dev/null unless said
    int keep_fd = -1;                 // a descriptor the child keeps (as itself)
};

// A running child. A program that cannot start (missing, not executable, no
// such folder) throws std::runtime_error. The destructor kills it (SIGKILL)
// if it still runs.
class Child {
public:
    explicit Child(const ChildOptions& options);
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    pid_t pid() const { return pid_; }
    // The exit status (128 + signal for a signal) once it has ended, waiting
    // at most `timeout`; with no timeout, for as long as it runs.
    std::optional<int> wait_for(std::optional<Millis> timeout);
    bool running() { return !wait_for(Millis{0}).has_value(); }
    void signal(int sig);
    // Writes to the child's standard input (stdin_pipe only).
    void write_stdin(std::string_view text);
    // Reads its piped standard output into `into` until the child closes it
    // (true) or `timeout` is up (false).
    bool read_out(std::string& into, std::optional<Millis> timeout);

private:
    void kill_group() const;

    pid_t pid_ = -1;
    bool own_group_ = true;
    std::optional<int> status_;
    int stdin_fd_ = -1;
    int stdout_fd_ = -1;
};

struct Ran {
    int status = -1;  // the exit status, or 128 + the signal that ended it; -1: timed out (and killed)
    std::string out;  // standard output, piped or in a file
    std::string err;  // standard error, in a file
};

// Runs a child to its end, at most `timeout` (with none, for as long as it
// takes), and collects what it wrote through a pipe or into files.
Ran run_to_end(const ChildOptions& options, std::optional<Millis> timeout = std::nullopt);

// A program a test runs, and the Debian package that has it.
struct Tool {
    const char* program;
    const char* package;
};

// Whether `program` is an executable file in a folder of PATH.
bool have_tool(const char* program);

// What a window test finds of its tools: Xvfb (which every one needs), then
// `more`. `missing` names each one that is not in PATH with its package.
struct ToolCheck {
    bool x_server = false;
    std::string missing;  // "not installed: xwd (apt-get install x11-apps), ...", or "" when all are there
};
ToolCheck check_window_tools(std::initializer_list<Tool> more = {});

// The first statement of a window test, with the tools it needs beside
// Xvfb: without an X server it is skipped, saying so; without any other
// tool it fails, naming it and its package.
//   ZELKO_WINDOW_TOOLS({"xvfb-run", "xvfb"}, {"xauth", "xauth"});
#define ZELKO_WINDOW_TOOLS(...)                                                                                  \
    if (const ::zelko::testing::ToolCheck zelko_tools_ = ::zelko::testing::check_window_tools({__VA_ARGS__}); \
        !zelko_tools_.x_server)                                                                                  \
        GTEST_SKIP() << "no window to test: " << zelko_tools_.missing;                                           \
    else if (!zelko_tools_.missing.empty())                                                                      \
        GTEST_FAIL() << "a window test cannot start: " << zelko_tools_.missing

// A private X server (Xvfb) on a display it picks itself, with one screen
// of `width` x `height` pixels; it stops when this goes. Throws
// std::runtime_error when Xvfb is missing (naming its package) or does not
// start within 20 s.
class VirtualDisplay {
public:
    VirtualDisplay(int width, int height);
    const std::string& name() const { return name_; }  // ":N", for DISPLAY

private:
    std::optional<Child> server_;
    std::string name_;
};

// The program `name` in the folder of the running test binary.
std::filesystem::path beside_tests(const char* name);

// A copy of `program` (mode 0755) in `folder`, which is made 0755 if it is
// missing, for a test that starts it as another user: that user may not
// reach the build tree (a clone under a 0700 home), but the copy needs only
// the system's libraries. Fails the test and gives an empty path when the
// copy cannot be made or a folder above it bars other users.
std::filesystem::path copy_for_anyone(const std::filesystem::path& program, const std::filesystem::path& folder);

// Runs `binary` with `args`, standard input from /dev/null and its two outputs
// caught in files in `scratch`, with this process's environment where each
// "KEY=VALUE" of `env` replaces (or adds) its key. A binary that is missing
// or cannot start fails the test and gives an empty result.
Ran run_program(const std::filesystem::path& binary, const std::vector<std::string>& args, const TempDir& scratch,
                const std::vector<std::string>& env = {});

}  // namespace zelko::testing
