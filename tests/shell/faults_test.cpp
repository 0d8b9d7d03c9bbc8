// The real zelko-headless under faults from outside: a disk that takes no
// more (a file size limit on the process), a folder where a file should be,
// a folder that is held or cannot be locked, and kills at random moments
// while it saves (the files themselves, hard-linked ones written in place,
// links into another folder). The three files are always either the old or
// the new content, byte for byte, and a refused write ends in the fatal
// report with the system's message.
#include <fcntl.h>
#include <poll.h>
#include <grp.h>
#include <sys/file.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "common/program_end.hpp"
#include "support/harness.hpp"
#include "support/spawn.hpp"

namespace zelko::testing {
namespace {

namespace fs = std::filesystem;
using zelko::ExitStatus;
using zelko::exit_code;
using Clock = std::chrono::steady_clock;

// The runner is built beside this test binary.
fs::path runner() { return beside_tests("zelko-headless"); }

const char* const files[] = {"asetus.dat", "301.dat", "501.dat"};

const std::string delivered_settings = "p\x84\x84ll\x84\r\n 301 \r\np\x84\x84ll\x84\r\npoissa\r\n";
const std::string flipped_settings = "poissa\r\n 301 \r\np\x84\x84ll\x84\r\npoissa\r\n";
const std::string played301 =
    "Matti\r\nLiisa\r\nP\x84ivi\r\nAnna-Maija\r\nTuntematon\r\n 5 \r\n 45.3 \r\n 100 \r\n 512.7 \r\n 999.9 \r\n";
const std::string played501 = "A\r\nB\r\nC\r\nD\r\nE\r\n 60 \r\n 61 \r\n 62 \r\n 63 \r\n 64 \r\n";
const std::string reset_list = [] {
    std::string s;
    for (int i = 0; i < 5; ++i) s += "Tuntematon\r\n";
    for (int i = 0; i < 5; ++i) s += "999.9\r\n";
    return s;
}();

// Keys from the main menu with the highlight on "Aloita peli".
const std::string to_settings = "wait 0.5\nkey down\nwait 0.3\nkey enter\nwait 0.3\n";
const std::string flip_sound_and_leave = "key enter\nwait 0.3\nkey up\nwait 0.3\nkey enter\nwait 0.3\n";
const std::string to_top5 = "wait 0.5\nkey down\nwait 0.3\nkey down\nwait 0.3\nkey down\nwait 0.3\nkey enter\nwait 0.3\n";

// Where a game folder's three files really are: in it, also under a second
// name each (hard links in links/, so that saves write them in place behind a
// journal), or only through symbolic links to synced/ (where saves make
// their temporary files).
enum class Layout { plain, hard_linked, linked };

// A game folder with the three files and a folder for shots and the script.
struct GameFolder {
    TempDir scratch;
    fs::path run = scratch / "run";
    fs::path out = scratch / "out";
    Layout layout;

    GameFolder(const std::string& settings, const std::string& list301, const std::string& list501,
               Layout layout_ = Layout::plain)
        : layout(layout_) {
        fs::create_directory(run);
        const fs::path home = layout == Layout::linked ? scratch / "synced" : run;
        fs::create_directories(home);
        const std::pair<const char*, const std::string*> contents[] = {
            {"asetus.dat", &settings}, {"301.dat", &list301}, {"501.dat", &list501}};
        for (const auto& [name, bytes] : contents) {
            scratch.write((fs::relative(home, scratch.path()) / name).string(), *bytes);
            if (layout == Layout::linked) fs::create_symlink(fs::path("../synced") / name, run / name);
        }
        if (layout == Layout::hard_linked) {
            fs::create_directory(scratch / "links");
            for (const char* name : files) fs::create_hard_link(run / name, scratch / "links" / name);
        }
    }
    void script(const std::string& text) const { scratch.write("script.txt", text); }
    std::string read(const char* name) const { return scratch.read(std::string("run/") + name); }
    std::set<std::string> listing() const { return names_in(run); }
    // The other folder that holds the files, if any.
    std::optional<fs::path> other() const {
        if (layout == Layout::plain) return std::nullopt;
        return scratch / (layout == Layout::linked ? "synced" : "links");
    }
    static std::set<std::string> names_in(const fs::path& dir) {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename().string());
        return names;
    }
};

struct Child {
    pid_t pid = -1;
    int errors = -1;  // read end of the child's standard error
};

// How the runner starts with respect to SIGXFSZ, the signal a write beyond
// the file size limit raises: as its parent left it ignored, or at its
// default (which kills), so the program must ignore it itself.
enum class SizeSignal { ignored, default_action };

// Starts the runner on the folder's script; with `file_limit` > 0 no file of
// the process may grow beyond that many bytes. As another user (`as` not 0)
// it runs a copy of itself in the scratch folder, which that user can reach
// wherever the build tree is.
Child start(const GameFolder& folder, rlim_t file_limit = 0, SizeSignal size_signal = SizeSignal::default_action,
            uid_t as = 0) {
    const std::string binary = (as != 0 ? copy_for_anyone(runner(), folder.scratch / "bin") : runner()).string();
    if (binary.empty()) return {};
    const std::string run = folder.run.string(), out = folder.out.string();
    const std::string script = (folder.scratch / "script.txt").string();
    int errors[2];
    if (::pipe(errors) != 0) return {};
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(errors[1], STDERR_FILENO);
        ::close(errors[0]);
        ::close(errors[1]);
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, STDOUT_FILENO);
        ::signal(SIGXFSZ, size_signal == SizeSignal::ignored ? SIG_IGN : SIG_DFL);
        if (file_limit > 0) {
            const rlimit limit{file_limit, file_limit};
            ::setrlimit(RLIMIT_FSIZE, &limit);
        }
        if (as != 0 && (::setgroups(0, nullptr) != 0 || ::setresgid(as, as, as) != 0 || ::setresuid(as, as, as) != 0)) {
            std::fprintf(stderr, "cannot become user %u: %s\n", unsigned(as), std::strerror(errno));
            ::_exit(126);
        }
        ::execl(binary.c_str(), binary.c_str(), "--dir", run.c_str(), "--out", out.c_str(), script.c_str(),
                static_cast<char*>(nullptr));
        std::fprintf(stderr, "cannot start %s: %s\n", binary.c_str(), std::strerror(errno));
        ::_exit(127);
    }
    ::close(errors[1]);
    return {pid, errors[0]};
}

struct Ending {
    int status = -1;  // exit status, or 128 + the signal
    std::string errors;
};

Ending finish(const Child& child) {
    Ending end;
    if (child.pid < 0) return end;
    char buffer[4096];
    for (ssize_t n; (n = ::read(child.errors, buffer, sizeof buffer)) > 0;) end.errors.append(buffer, static_cast<std::size_t>(n));
    ::close(child.errors);
    int wstatus = 0;
    ::waitpid(child.pid, &wstatus, 0);
    end.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    return end;
}

Ending run_runner(const GameFolder& folder, rlim_t file_limit = 0, SizeSignal size_signal = SizeSignal::default_action,
                  uid_t as = 0) {
    if (!fs::exists(runner())) {
        ADD_FAILURE() << runner() << " is missing: build the zelko-headless target";
        return {};
    }
    return finish(start(folder, file_limit, size_signal, as));
}

const std::set<std::string> the_three = {"asetus.dat", "301.dat", "501.dat"};

TEST(Faults, AWriteBeyondTheFileSizeLimitEndsInTheReportAndKeepsEveryFile) {
    struct Case {
        const char* what;
        std::string keys;
        const char* refused;
    };
    const Case cases[] = {
        {"settings after the settings menu", to_settings + flip_sound_and_leave, "asetus.dat"},
        {"the 301 list reset on the TOP-5 screen", to_top5 + "key N\nwait 0.3\n", "301.dat"},
        {"the 501 list reset on the TOP-5 screen", to_top5 + "key a\nwait 0.3\nkey N\nwait 0.3\n", "501.dat"},
    };
    for (const Case& c : cases) {
        for (const SizeSignal size_signal : {SizeSignal::ignored, SizeSignal::default_action}) {
            SCOPED_TRACE(size_signal == SizeSignal::ignored ? "SIGXFSZ ignored by the parent" : "SIGXFSZ at its default");
            // Given the three files and a process that may write no file beyond 16 bytes
            GameFolder folder(delivered_settings, played301, played501);
            folder.script(c.keys + "key a\nwait 0.5\n");

            // When the runner saves a file
            const Ending end = run_runner(folder, 16, size_signal);

            // Then the fatal report names the file and the system's reason, and
            // every file is as it was, with no temporary file beside them
            EXPECT_EQ(end.status, 1) << c.what << ": " << end.errors;
            EXPECT_NE(end.errors.find(std::string(c.refused) + ": File too large"), std::string::npos)
                << c.what << ": " << end.errors;
            EXPECT_EQ(folder.read("asetus.dat"), delivered_settings) << c.what;
            EXPECT_EQ(folder.read("301.dat"), played301) << c.what;
            EXPECT_EQ(folder.read("501.dat"), played501) << c.what;
            EXPECT_EQ(folder.listing(), the_three) << c.what;
        }
    }
}

TEST(Faults, ASecondRunnerOnAFolderInUseIsRefusedAndWritesNothing) {
    // As root the runner plays as nobody, who may only write into and search
    // the -wx folder (0730, the group nobody's); anyone else plays in their
    // own folder 0300.
    const bool root = ::geteuid() == 0;
    const uid_t player = root ? 65534 : 0;
    struct Case {
        const char* what;
        bool write_and_search_only;  // the folder cannot be read by the runner
        bool held;                   // another game (this process) holds it
        const char* report;
    };
    const Case cases[] = {
        {"a folder another game holds", false, true, ": Game already running in this folder"},
        {"a -wx folder another game holds", true, true, ": Folder cannot be locked: Permission denied"},
        {"a -wx folder and no other game: still never played unlocked", true, false,
         ": Folder cannot be locked: Permission denied"},
    };
    for (const Case& c : cases) {
        // Given the folder, and a script that saves
        GameFolder folder(delivered_settings, played301, played501);
        folder.script(to_settings + flip_sound_and_leave + "key a\nwait 0.5\n");
        const int held = ::open(folder.run.c_str(), O_RDONLY | O_DIRECTORY);
        if (c.held) {
            ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
        }
        if (c.write_and_search_only) {
            if (root) {
                fs::permissions(folder.scratch.path(), fs::perms(0755));
                fs::permissions(folder.scratch / "script.txt", fs::perms(0644));
                fs::create_directory(folder.out);
                fs::permissions(folder.out, fs::perms(0777));
                ASSERT_EQ(::chown(folder.run.c_str(), 0, 65534), 0);
            }
            fs::permissions(folder.run, fs::perms(root ? 0730 : 0300));
        }

        // When the runner starts on it
        const Ending end = run_runner(folder, 0, SizeSignal::default_action, c.write_and_search_only ? player : 0);
        ::close(held);
        fs::permissions(folder.run, fs::perms(0755));

        // Then it says why it does not play, with status 1, and writes nothing
        EXPECT_EQ(end.status, exit_code(ExitStatus::fatal_error)) << c.what << ": " << end.errors;
        EXPECT_NE(end.errors.find(fs::canonical(folder.run).string() + c.report), std::string::npos)
            << c.what << ": " << end.errors;
        EXPECT_EQ(folder.read("asetus.dat"), delivered_settings) << c.what;
        EXPECT_EQ(folder.listing(), the_three) << c.what;
    }
}

TEST(Faults, AFolderWhereAFileShouldBeEndsInTheReportAndStays) {
    for (const char* name : files) {
        // Given a folder, holding a file, in place of one of the three files
        GameFolder folder(delivered_settings, played301, played501);
        fs::remove(folder.run / name);
        fs::create_directory(folder.run / name);
        folder.scratch.write(std::string("run/") + name + "/inside", "kept");
        folder.script(to_top5 + "key a\nwait 0.3\nkey a\nwait 0.3\nkey a\nwait 0.5\n");

        // When the runner starts and shows both TOP-5 lists
        const Ending end = run_runner(folder);

        // Then the first read of it ends in the report; the folder and the
        // other files are as they were
        EXPECT_EQ(end.status, 1) << name << ": " << end.errors;
        EXPECT_NE(end.errors.find(std::string(name) + ": Path/File access error"), std::string::npos)
            << name << ": " << end.errors;
        EXPECT_EQ(folder.scratch.read(std::string("run/") + name + "/inside"), "kept");
        const std::pair<const char*, const std::string*> others[] = {
            {"asetus.dat", &delivered_settings}, {"301.dat", &played301}, {"501.dat", &played501}};
        for (const auto& [other, bytes] : others) {
            if (std::string(other) != name) {
                EXPECT_EQ(folder.read(other), *bytes) << name;
            }
        }
        EXPECT_EQ(folder.listing(), the_three) << name;
    }
}

// Each cycle, from the main menu with the highlight on "Asetukset", saves the
// settings with the sound switched, then resets both TOP-5 lists: three
// whole-file writes.
std::string save_cycles(int cycles) {
    const std::string cycle = "key enter\nwait 0.3\n" + flip_sound_and_leave +
                              "key down\nwait 0.3\nkey down\nwait 0.3\nkey enter\nwait 0.3\n"
                              "key N\nwait 0.3\nkey a\nwait 0.3\nkey N\nwait 0.3\nkey a\nwait 0.3\n"
                              "key up\nwait 0.3\nkey up\nwait 0.3\n";
    std::string script = "wait 0.5\nkey down\nwait 0.3\n";
    for (int i = 0; i < cycles; ++i) script += cycle;
    return script;
}

struct KillFigures {
    int runs = 0;
    int corrupt = 0;           // a file that is neither its old nor its new content
    int inside_a_save = 0;     // a temporary file or journal left: the kill came inside a save
    int left_after_restart = 0;  // temporary files or journals still there after the next start
    int ended_before_kill = 0;
    std::string first_fault;
};

// The names beside the three files in the game folder, and in the other
// folder that holds them.
int extra_names(const GameFolder& folder) {
    int extra = 0;
    for (const std::string& name : folder.listing()) extra += the_three.count(name) == 0 ? 1 : 0;
    if (const auto other = folder.other()) {
        for (const std::string& name : GameFolder::names_in(*other)) extra += the_three.count(name) == 0 ? 1 : 0;
    }
    return extra;
}

// Checks one killed run's folder.
void check_killed(const GameFolder& folder, const Ending& end, KillFigures& figures) {
    ++figures.runs;
    if (end.status != 128 + SIGKILL) {
        ++figures.ended_before_kill;
        if (end.status != exit_code(ExitStatus::script_ended) && figures.first_fault.empty()) {
            figures.first_fault = "status " + std::to_string(end.status) + ": " + end.errors;
        }
    }
    if (extra_names(folder) > 0) ++figures.inside_a_save;
    // The next start, once it holds the folder, puts back what a crash left
    // half-written and clears what the kill left.
    folder.script("wait 0.5\n");
    const Ending next = finish(start(folder));
    if (next.status != exit_code(ExitStatus::script_ended) && figures.first_fault.empty()) {
        figures.first_fault = "the next start ended with " + std::to_string(next.status) + ": " + next.errors;
    }
    const std::set<std::string> valid[] = {{delivered_settings, flipped_settings},
                                           {played301, reset_list},
                                           {played501, reset_list}};
    for (int i = 0; i < 3; ++i) {
        const fs::path path = folder.run / files[i];
        const std::string bytes = fs::exists(path) ? folder.read(files[i]) : "<missing>";
        // A file written in place is the same file under its other name.
        const bool same_elsewhere =
            folder.layout != Layout::hard_linked ||
            (fs::exists(*folder.other() / files[i]) && fs::equivalent(path, *folder.other() / files[i]));
        if (valid[i].count(bytes) == 0 || !same_elsewhere) {
            ++figures.corrupt;
            if (figures.first_fault.empty()) figures.first_fault = std::string(files[i]) + " holds '" + bytes + "'";
        }
    }
    figures.left_after_restart += extra_names(folder);
}

TEST(Faults, KilledWhileSavingLeavesEveryFileOldOrNewByteForByte) {
    ASSERT_TRUE(fs::exists(runner())) << runner() << " is missing: build the zelko-headless target";
    const std::string script = save_cycles(5);
    struct Case {
        const char* what;
        Layout layout;
        int runs;
        std::uint32_t events;  // what inotify reports of the saves, in the folder where they write
        int events_per_save;
    };
    const Case cases[] = {
        {"the files themselves, renamed into place", Layout::plain, 300, IN_CREATE, 1},
        {"hard-linked files, written in place behind a journal", Layout::hard_linked, 300,
         IN_CREATE | IN_MOVED_TO | IN_MODIFY | IN_DELETE, 6},
        {"links to the files in another folder", Layout::linked, 100, IN_CREATE, 1},
    };
    for (const Case& c : cases) {
        // Given a run that saves 15 times and ends: how long it takes, and
        // that it leaves the new content
        const auto started = Clock::now();
        {
            GameFolder folder(delivered_settings, played301, played501, c.layout);
            folder.script(script);
            const Ending end = run_runner(folder);
            ASSERT_EQ(end.status, exit_code(ExitStatus::script_ended)) << c.what << ": " << end.errors;
            EXPECT_EQ(folder.read("asetus.dat"), flipped_settings) << c.what;  // five switches
            EXPECT_EQ(folder.read("301.dat"), reset_list) << c.what;
            EXPECT_EQ(folder.read("501.dat"), reset_list) << c.what;
            EXPECT_EQ(extra_names(folder), 0) << c.what;
        }
        const auto whole_run = Clock::now() - started;

        // When such runs, two at a time, are killed with SIGKILL: three in
        // four within 1 ms after a random one of the steps of their saves
        // (seen through inotify), the others at a random moment
        const unsigned seed = std::random_device{}();
        std::mt19937 random(seed);
        const long long run_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(whole_run).count();
        auto between = [&](long long low, long long high) {
            return std::uniform_int_distribution<long long>(low, high)(random);
        };
        struct Running {
            std::unique_ptr<GameFolder> folder;
            Child child;
            int watch = -1;       // inotify on the folder where the saves write
            int events_left = 0;  // steps of saves still to be seen before the kill is timed
            std::optional<Clock::time_point> kill_at;
        };
        std::vector<Running> running;
        KillFigures figures;
        int started_runs = 0;
        auto end_run = [&](std::vector<Running>::iterator r) {
            ::kill(r->child.pid, SIGKILL);
            check_killed(*r->folder, finish(r->child), figures);
            ::close(r->watch);
            return running.erase(r);
        };
        while (started_runs < c.runs || !running.empty()) {
            while (started_runs < c.runs && running.size() < 2) {
                Running r;
                r.folder = std::make_unique<GameFolder>(delivered_settings, played301, played501, c.layout);
                r.folder->script(script);
                r.watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
                const fs::path watched = c.layout == Layout::linked ? *r.folder->other() : r.folder->run;
                ASSERT_GE(::inotify_add_watch(r.watch, watched.c_str(), c.events), 0);
                if (between(0, 3) != 0) {
                    r.events_left = static_cast<int>(between(1, 15 * c.events_per_save));
                } else {
                    r.kill_at = Clock::now() + std::chrono::nanoseconds(between(0, run_ns * 9 / 10));
                }
                r.child = start(*r.folder);
                running.push_back(std::move(r));
                ++started_runs;
            }
            // Sleep until the next kill is due (to the microsecond) or a save takes a step.
            Clock::duration timeout = std::chrono::milliseconds(20);
            std::vector<pollfd> watches;
            for (const Running& r : running) {
                if (r.kill_at) {
                    timeout = std::min(timeout, std::max(*r.kill_at - Clock::now(), Clock::duration::zero()));
                } else {
                    watches.push_back({r.watch, POLLIN, 0});
                }
            }
            const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(timeout).count();
            const timespec pause{static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
            ::ppoll(watches.data(), watches.size(), &pause, nullptr);
            for (auto r = running.begin(); r != running.end();) {
                if (!r->kill_at) {
                    alignas(inotify_event) char events[4096];
                    for (ssize_t n; (n = ::read(r->watch, events, sizeof events)) > 0;) {
                        for (char* p = events; p < events + n;) {
                            const auto* event = reinterpret_cast<const inotify_event*>(p);
                            if (event->len > 0 && --r->events_left == 0) {
                                r->kill_at = Clock::now() + std::chrono::microseconds(between(0, 1000));
                            }
                            p += sizeof(inotify_event) + event->len;
                        }
                    }
                }
                siginfo_t info{};
                const bool ended =
                    ::waitid(P_PID, static_cast<id_t>(r->child.pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
                    info.si_pid == r->child.pid;
                if (ended || (r->kill_at && *r->kill_at <= Clock::now())) {
                    r = end_run(r);
                } else {
                    ++r;
                }
            }
        }

        // Then no file is ever short, empty, mixed or missing, and the next
        // start leaves no temporary file or journal
        std::printf("kill runs, %s: %d (seed %u, runs of %.0f ms), killed inside a save: %d, ended before the kill: "
                    "%d, with a corrupt file: %d, temporary or journal files left after the next start: %d\n",
                    c.what, figures.runs, seed, std::chrono::duration<double, std::milli>(whole_run).count(),
                    figures.inside_a_save, figures.ended_before_kill, figures.corrupt, figures.left_after_restart);
        EXPECT_EQ(figures.runs, c.runs) << c.what;
        EXPECT_EQ(figures.corrupt, 0) << c.what << ": " << figures.first_fault;
        EXPECT_EQ(figures.left_after_restart, 0) << c.what;
        EXPECT_TRUE(figures.first_fault.empty()) << c.what << ": " << figures.first_fault;
        // On a disk a save lasts long enough (the sync) for many kills to land
        // inside one; on a file system in memory few may.
        if (figures.inside_a_save == 0) std::printf("note: no kill landed inside a save\n");
    }
}

}  // namespace
}  // namespace zelko::testing
