/*
 * Starts programs with posix_spawnp, feeds and reads them through pipes, and makes sure they end.
 * A Child owns the process and the parent's ends of its pipes; once its status is known it is
 * kept, and later calls answer from it. run_to_end puts the steps in order (start, drain the
 * output, wait, read the files back), and run_program wraps that for a test by turning exceptions
 * into test failures. VirtualDisplay keeps a Child running Xvfb for as long as it lives.
 */
#include "support/spawn.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>
#include <thread>

#include <gtest/gtest.h>

extern char** environ;

namespace zelko::testing {

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

[[noreturn]] void fail(const std::string& what) { throw std::runtime_error(what); }

// Our environment with `extra` (NAME=VALUE) added or replacing.
std::vector<std::string> environment_with(const std::vector<std::string>& extra) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
    for (const std::string& add : extra) {
        // The "=" belongs to the name compared, so "DISPLAY=:5" removes "DISPLAY=:0" but leaves a
        // variable such as "DISPLAY_X=1" alone. With the same name twice in `extra`, the later
        // entry wins.
        const std::string name = add.substr(0, add.find('=')) + "=";
        std::erase_if(env, [&](const std::string& have) { return have.rfind(name, 0) == 0; });
        env.push_back(add);
    }
    return env;
}

// The pointers lead into `strings`, which must outlive the result and stay unchanged. The closing
// null is how the exec family finds the end of argv and of the environment.
std::vector<char*> c_strings(std::vector<std::string>& strings) {
    std::vector<char*> out;
    for (std::string& s : strings) out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

// What is left of `timeout` from `start`, in whole milliseconds, never below 0.
std::optional<Millis> left(std::optional<Millis> timeout, Clock::time_point start) {
    // No timeout stays no timeout, which callers take as waiting without limit.
    if (!timeout) return std::nullopt;
    // With a timeout of 300 ms and 120 ms gone, this gives 180 ms; after 400 ms it gives 0 rather
    // than -100.
    return std::max(Millis{0}, *timeout - std::chrono::duration_cast<Millis>(Clock::now() - start));
}

// An exit code passes through as it is; a death by SIGTERM (15) becomes 143, as shells report it.
// waitpid is called here without WUNTRACED, so a merely stopped child never gets this far.
int status_of(int wstatus) { return WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus); }

// A file that cannot be opened reads as an empty string.
std::string file_text(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// The file actions and attributes of one start, released however it goes.
struct SpawnSetup {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    SpawnSetup() {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attributes);
    }
    ~SpawnSetup() {
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
    }
    // A copy would make two destructors release the same actions and attributes.
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;
};

}  // namespace

Child::Child(const ChildOptions& options) : own_group_(options.own_group) {
    if (options.argv.empty()) fail("no program to start");
    if (options.err.to == Output::To::pipe) fail("only standard output can be piped");
    // posix_spawnp takes pointers to non-const characters, so it gets copies, which live until the
    // call below has returned.
    std::vector<std::string> argv = options.argv;
    std::vector<std::string> env = environment_with(options.env);
    std::vector<char*> c_argv = c_strings(argv);
    std::vector<char*> c_env = c_strings(env);

    // Both pipes are close-on-exec: the child keeps only the ends moved onto
    // its standard input and output.
    int in[2] = {-1, -1}, out[2] = {-1, -1};
    if (options.stdin_pipe && pipe2(in, O_CLOEXEC) != 0) fail("pipe failed");
    if (options.out.to == Output::To::pipe && pipe2(out, O_CLOEXEC) != 0) {
        // A constructor that throws never reaches its destructor, so the input pipe opened just
        // before must be closed by hand.
        if (in[0] >= 0) {
            close(in[0]);
            close(in[1]);
        }
        fail("pipe failed");
    }

    SpawnSetup setup;
    auto route = [&](const Output& output, int fd, int pipe_end) {
        switch (output.to) {
        case Output::To::null:
            posix_spawn_file_actions_addopen(&setup.actions, fd, "/dev/null", O_WRONLY, 0);
            break;
        case Output::To::file:
            // O_TRUNC empties a file left by an earlier run, so the text read back belongs to this
            // child alone.
            posix_spawn_file_actions_addopen(&setup.actions, fd, output.file.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                             0644);
            break;
        // The duplicate made by dup2 does not inherit close-on-exec, so it survives into the
        // program while the original pipe end closes.
        case Output::To::pipe: posix_spawn_file_actions_adddup2(&setup.actions, pipe_end, fd); break;
        // With no action the child simply inherits our descriptor.
        case Output::To::ours: break;
        }
    };
    // The folder first: files named relative to it open there.
    if (!options.cwd.empty()) posix_spawn_file_actions_addchdir_np(&setup.actions, options.cwd.c_str());
    if (options.stdin_pipe) {
        posix_spawn_file_actions_adddup2(&setup.actions, in[0], STDIN_FILENO);
    } else {
        posix_spawn_file_actions_addopen(&setup.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    }
    route(options.out, STDOUT_FILENO, out[1]);
    // Standard error has no pipe end: a pipe was refused at the top, so the -1 is never used.
    route(options.err, STDERR_FILENO, -1);
    // A descriptor duplicated onto itself loses its close-on-exec flag.
    if (options.keep_fd >= 0) posix_spawn_file_actions_adddup2(&setup.actions, options.keep_fd, options.keep_fd);
    if (own_group_) {
        posix_spawnattr_setflags(&setup.attributes, POSIX_SPAWN_SETPGROUP);
        // Group 0 means a new group whose number is the child's own pid, which is what lets
        // kill_group address it as -pid_.
        posix_spawnattr_setpgroup(&setup.attributes, 0);
    }
    const int spawned = posix_spawnp(&pid_, c_argv[0], &setup.actions, &setup.attributes, c_argv.data(), c_env.data());

    // The child's ends are closed here whether or not it started. If we kept out[1], read_out
    // would never see the end of the output, because a writer would still exist.
    if (in[0] >= 0) close(in[0]);
    if (out[1] >= 0) close(out[1]);
    stdin_fd_ = in[1];
    stdout_fd_ = out[0];
    // posix_spawnp returns the error number itself, hence strerror(spawned) and not errno. The
    // pipe ends are closed here because the destructor will not run.
    if (spawned != 0) {
        pid_ = -1;
        if (stdin_fd_ >= 0) close(stdin_fd_);
        if (stdout_fd_ >= 0) close(stdout_fd_);
        fail("cannot start " + options.argv[0] + ": " + std::strerror(spawned));
    }
}

Child::~Child() {
    if (stdin_fd_ >= 0) close(stdin_fd_);
    if (stdout_fd_ >= 0) close(stdout_fd_);
    // Once a status is known the child has been reaped and its pid may belong to another process,
    // so nothing is signalled. Otherwise the waitpid after the kill keeps it from staying a
    // zombie.
    if (pid_ > 0 && !status_) {
        kill_group();
        kill(pid_, SIGKILL);
        int status = 0;
        waitpid(pid_, &status, 0);
    }
}

void Child::kill_group() const {
    if (own_group_) kill(-pid_, SIGKILL);
}

std::optional<int> Child::wait_for(std::optional<Millis> timeout) {
    const auto start = Clock::now();
    // A stored status skips the loop, since a second waitpid for a reaped child would fail.
    while (!status_) {
        int status = 0;
        // waitpid has no timeout of its own, so with one given it is polled every 2 ms; without
        // one it blocks.
        const pid_t got = waitpid(pid_, &status, timeout ? WNOHANG : 0);
        if (got == pid_) {
            status_ = status_of(status);
            // Whatever it started goes with it.
            kill_group();
            break;
        }
        if (got < 0 && errno != EINTR) fail("waitpid failed");
        // The time is checked after waitpid has been tried, so a timeout of 0 still looks once.
        // running() depends on this.
        if (timeout && left(timeout, start)->count() == 0) break;
        if (timeout) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return status_;
}

void Child::signal(int sig) {
    // running() collects a child that has already ended, so the signal does not go to a pid that
    // is no longer ours.
    if (running()) kill(pid_, sig);
}

void Child::write_stdin(std::string_view text) {
    if (stdin_fd_ < 0) fail("no pipe to the child's input");
    // A write may take only part of the text, so the rest is sent again. The pipe stays open
    // afterwards: the child sees no end of input until this Child is destroyed.
    while (!text.empty()) {
        const ssize_t n = ::write(stdin_fd_, text.data(), text.size());
        if (n <= 0) fail("cannot write to the child's input");
        text.remove_prefix(static_cast<std::size_t>(n));
    }
}

bool Child::read_out(std::string& into, std::optional<Millis> timeout) {
    // True at once when nothing is piped or the output was already read to its end, so run_to_end
    // can call this for any child.
    if (stdout_fd_ < 0) return true;
    const auto start = Clock::now();
    for (;;) {
        const std::optional<Millis> rest = left(timeout, start);
        if (rest && rest->count() == 0) return false;
        pollfd p{stdout_fd_, POLLIN, 0};
        const int ready = poll(&p, 1, rest ? static_cast<int>(rest->count()) : -1);
        if (ready < 0 && errno != EINTR) fail("poll failed");
        if (ready <= 0) continue;  // interrupted, or the time is up (seen above)
        char buffer[65536];
        const ssize_t n = read(stdout_fd_, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        // Zero bytes means that every writer has closed the pipe, including processes the child
        // started that inherited its output.
        if (n <= 0) break;
        into.append(buffer, static_cast<std::size_t>(n));
    }
    close(stdout_fd_);
    stdout_fd_ = -1;
    return true;
}

Ran run_to_end(const ChildOptions& options, std::optional<Millis> timeout) {
    const auto start = Clock::now();
    Ran ran;
    {
        Child child(options);
        // Reading comes before waiting, because a child that fills the pipe would block and never
        // end. Both share one timeout: if reading takes 120 of 300 ms, waiting gets 180.
        if (child.read_out(ran.out, timeout)) {
            if (const auto status = child.wait_for(left(timeout, start))) ran.status = *status;
        }
        // Out of time, the destructor kills it (and its group).
    }
    // The files are read after the block, when the child has ended or been killed, so a run out of
    // time still returns what it wrote.
    if (options.out.to == Output::To::file) ran.out = file_text(options.out.file);
    if (options.err.to == Output::To::file) ran.err = file_text(options.err.file);
    return ran;
}

bool have_tool(const char* program) {
    const char* path = std::getenv("PATH");
    std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
    // For "/usr/bin:/bin" (13 characters) start goes 0, 9, 14 and the loop stops.
    for (std::size_t start = 0; start <= dirs.size();) {
        std::size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        const std::string dir = dirs.substr(start, end - start);
        std::error_code error;
        const fs::path candidate = fs::path(dir) / program;
        // Folders can carry the execute right too, so the regular file test is needed beside
        // access. Empty PATH entries are skipped.
        if (!dir.empty() && fs::is_regular_file(candidate, error) && ::access(candidate.c_str(), X_OK) == 0) return true;
        start = end + 1;
    }
    return false;
}

ToolCheck check_window_tools(std::initializer_list<Tool> more) {
    ToolCheck check;
    auto look_for = [&](const Tool& tool) {
        if (have_tool(tool.program)) return true;
        check.missing += check.missing.empty() ? "not installed: " : ", ";
        check.missing += std::string(tool.program) + " (apt-get install " + tool.package + ")";
        return false;
    };
    // Only Xvfb's result is kept apart, as its absence skips a test while any other missing tool
    // fails it.
    check.x_server = look_for({"Xvfb", "xvfb"});
    for (const Tool& tool : more) look_for(tool);
    return check;
}

VirtualDisplay::VirtualDisplay(int width, int height) {
    if (const ToolCheck tools = check_window_tools(); !tools.x_server) {
        throw std::runtime_error("no X server for a window: " + tools.missing);
    }
    // Xvfb writes the display's number once it is ready.
    int ready[2];
    if (::pipe2(ready, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    try {
        // Xvfb is told the number of the pipe's write end, so keep_fd must hand it over under that
        // same number.
        server_.emplace(ChildOptions{
            .argv = {"Xvfb", "-displayfd", std::to_string(ready[1]), "-screen", "0", screen, "-noreset", "-nolisten",
                     "tcp"},
            .keep_fd = ready[1]});
    } catch (...) {
        ::close(ready[0]);
        ::close(ready[1]);
        throw;
    }
    ::close(ready[1]);
    std::string number;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (number.find('\n') == std::string::npos && std::chrono::steady_clock::now() < end) {
        pollfd p{ready[0], POLLIN, 0};
        // Waiting in slices of 100 ms lets the loop look at its 20 s deadline again.
        if (::poll(&p, 1, 100) <= 0) continue;
        char c[16];
        const ssize_t n = ::read(ready[0], c, sizeof c);
        // Our copy of the write end is closed, so the end of the pipe here means that Xvfb has
        // closed its own, usually by exiting.
        if (n <= 0) break;
        number.append(c, static_cast<std::size_t>(n));
    }
    ::close(ready[0]);
    // The newline shows the number is complete, as it may arrive in pieces: "99\n" becomes ":99".
    // Throwing here destroys server_, which kills the server.
    if (number.find('\n') == std::string::npos) throw std::runtime_error("Xvfb did not start");
    number.erase(number.find('\n'));
    name_ = ":" + number;
}

fs::path beside_tests(const char* name) { return fs::read_symlink("/proc/self/exe").parent_path() / name; }

fs::path copy_for_anyone(const fs::path& program, const fs::path& folder) {
    std::error_code error;
    fs::create_directories(folder, error);
    const fs::path copy = folder / program.filename();
    // Each step runs only if those before it succeeded, so `error` holds the first failure when it
    // is reported.
    if (!error) fs::copy_file(program, copy, fs::copy_options::overwrite_existing, error);
    if (!error) fs::permissions(folder, fs::perms(0755), error);
    if (!error) fs::permissions(copy, fs::perms(0755), error);
    if (error) {
        ADD_FAILURE() << "cannot copy " << program << " to " << folder << " for another user: " << error.message();
        return {};
    }
    // Opening a file needs the search right on each folder above it. For /tmp/a/b this checks
    // /tmp/a, /tmp and /; b itself was just made 0755.
    for (fs::path above = fs::absolute(folder).parent_path(); !above.empty(); above = above.parent_path()) {
        if ((fs::status(above, error).permissions() & fs::perms::others_exec) == fs::perms::none) {
            ADD_FAILURE() << "another user cannot reach " << copy << ": " << above
                          << " gives others no right to search it (the temporary folder, TMPDIR, must be one they can reach)";
            return {};
        }
        // The parent of the root is the root itself, so the loop would not end without this.
        if (above == above.root_path()) break;
    }
    return copy;
}

Ran run_program(const fs::path& binary, const std::vector<std::string>& args, const TempDir& scratch,
                const std::vector<std::string>& env) {
    if (!fs::exists(binary)) {
        ADD_FAILURE() << binary << " is missing: build its target";
        return {};
    }
    ChildOptions options{.argv = {binary.string()},
                         .env = env,
                         .own_group = false,
                         .out = Output::into(scratch / "stdout"),
                         .err = Output::into(scratch / "stderr")};
    options.argv.insert(options.argv.end(), args.begin(), args.end());
    try {
        // No timeout is passed, so a program that hangs holds up the test as long as it runs.
        return run_to_end(options);
    } catch (const std::runtime_error& e) {
        ADD_FAILURE() << e.what();
        return {};
    }
}

}  // namespace zelko::testing
