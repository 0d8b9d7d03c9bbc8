// zelko-headless from outside, as bug reports and golden pictures use it.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "changelog.hpp"
#include "common/program_end.hpp"
#include "device/devices.hpp"
#include "device/machine.hpp"
#include "host/logic/png.hpp"
#include "program/state.hpp"
#include "shell/shell.hpp"
#include "support/harness.hpp"
#include "support/spawn.hpp"

namespace zelko::testing {
namespace {

namespace fs = std::filesystem;

// The runner is built beside this test binary.
fs::path runner() { return beside_tests("zelko-headless"); }

// Waits for the runner to end and hands back its exit status, standard output and standard error.
// The stop-signal test needs the process while it is still running, so it forks for itself
// instead.
Ran run_runner(const std::vector<std::string>& args, const TempDir& scratch) {
    return run_program(runner(), args, scratch);
}

// A scratch area with a game folder (`run`), an out folder and a script.
struct Folders {
    // Must stay the first member: the three paths below are initialised from it in declaration
    // order. It is also destroyed last.
    TempDir scratch;
    fs::path run = scratch / "run";
    fs::path out = scratch / "out";
    fs::path script = scratch / "script.txt";

    // With `data` false the game folder exists but is empty, which is how a test gets a run
    // without a settings file. The out folder is not made here, so a case that wants something
    // lying in it has to create it first.
    explicit Folders(const std::string& text, bool data = true) {
        fs::create_directory(run);
        if (data) {
            // The game gets copies, so a test may remove or change them without touching the
            // source tree.
            for (const char* name : {"asetus.dat", "301.dat", "501.dat"}) {
                fs::copy_file(fs::path(ZELKO_SOURCE_DIR) / "data" / name, run / name);
            }
        }
        scratch.write("script.txt", text);
    }
    // Extra options go in front and the script's path stays last: {"--clock", "9:05:00"} becomes
    // `--clock 9:05:00 --dir <run> --out <out> <script>`.
    Ran start(std::vector<std::string> extra = {}) const {
        std::vector<std::string> args = std::move(extra);
        args.insert(args.end(), {"--dir", run.string(), "--out", out.string(), script.string()});
        return run_runner(args, scratch);
    }
};

// Takes a run to the exit screen, so it ends with ExitStatus::normal rather than script_ended. It
// starts with a wait of its own, so it can also be appended to a longer script.
const char* const quit_script = "wait 1\nkey up\nwait 0.5\nkey enter\nwait 2\n";

TEST(HeadlessRunner, BadArgumentsExitWith2) {
    Folders setup("wait 1\n");
    const std::string script = setup.script.string();
    // The runner names itself by the path it was started with, so the expected text is built from
    // runner() and not from a fixed name.
    const std::string try_help = "Try '" + runner().string() + " --help' for more information.\n";
    struct Case {
        std::vector<std::string> args;
        std::string usage_error;  // for a bad command line: its one line ("" for a later failure)
    };
    // The clock cases each break one rule: an hour above 23, a missing field, a minute above 59, a
    // character that is no digit, no value at all. The last two command lines are well formed and
    // fail only when the script or the folder is looked for.
    const Case cases[] = {
        {{}, "no script given"},
        {{"--clock", "25:00:00", script}, "bad --clock '25:00:00', expected HH:MM:SS"},
        {{"--clock", "12:00", script}, "bad --clock '12:00', expected HH:MM:SS"},
        {{"--clock", "12:60:00", script}, "bad --clock '12:60:00', expected HH:MM:SS"},
        {{"--clock", "1a:00:00", script}, "bad --clock '1a:00:00', expected HH:MM:SS"},
        {{"--clock"}, "option --clock needs a time HH:MM:SS"},
        {{"--dir"}, "option --dir needs a folder"},
        {{"--fast", script}, "unrecognised option --fast"},
        {{script, script}, "more than one script given"},
        {{(setup.scratch / "no-such-script").string()}, ""},
        {{"--dir", (setup.scratch / "no-such-folder").string(), script}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const Ran out = run_runner(c.args, setup.scratch);
        EXPECT_EQ(out.status, exit_code(ExitStatus::bad_usage));
        EXPECT_EQ(out.out, "");
        // For those later failures the wording is left open; it is enough that something is said
        // on standard error.
        if (c.usage_error.empty()) {
            EXPECT_FALSE(out.err.empty());
        } else {
            // One line on what is wrong, then where to look
            EXPECT_EQ(out.err, runner().string() + ": " + c.usage_error + "\n" + try_help);
        }
    }
}

// The comment line counts as a line, so the wrong command is reported at 3 and not at 2. The valid
// `wait 1` before it must not run either: the whole script is checked before the program starts.
TEST(HeadlessRunner, BadScriptIsReportedWithItsFileAndLine) {
    // Given a script whose third line is wrong
    Folders setup("wait 1\n# fine\njump 3\n");
    // When the runner starts
    const Ran out = setup.start();
    // Then it runs nothing and names the place
    EXPECT_EQ(out.status, exit_code(ExitStatus::bad_usage));
    EXPECT_NE(out.err.find(setup.script.string() + ":3: unknown command 'jump'"), std::string::npos) << out.err;
    EXPECT_FALSE(fs::exists(setup.out / "final.png"));
}

TEST(HeadlessRunner, ExitStatusTellsHowTheRunEnded) {
    struct Case {
        const char* what;
        const char* script;
        bool data;
        std::vector<std::string> extra;
        ExitStatus status;
        // The screen mode the run ends in: 0 is the text screen, whose picture is 720 wide and
        // comes with final.txt; 13 is the graphics screen, 320 wide and without a text file.
        int final_mode;
    };
    // The three cases cover statuses normal, fatal_error and script_ended. The last one also shows
    // that --clock takes an hour of one digit, since 9:05:00 does not end in bad_usage.
    const Case cases[] = {
        {"the exit screen", quit_script, true, {}, ExitStatus::normal, 0},
        {"the fatal error report (no settings file)", "wait 1\nkey enter\nwait 1\n", false, {},
         ExitStatus::fatal_error, 13},
        {"the script ending first", "wait 1\n", true, {"--clock", "9:05:00"}, ExitStatus::script_ended, 13},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Folders setup(c.script, c.data);
        const Ran out = setup.start(c.extra);
        EXPECT_EQ(out.status, exit_code(c.status)) << out.err;
        // The final screen and the sound log are written however the run ended
        const host::png::IndexedImage final_png = host::png::read_indexed(setup.out / "final.png");
        EXPECT_EQ(final_png.width, c.final_mode == 0 ? 720 : 320);
        EXPECT_EQ(fs::exists(setup.out / "final.txt"), c.final_mode == 0);
        EXPECT_TRUE(fs::exists(setup.out / "sound.log"));
        if (c.status == ExitStatus::normal) {
            const std::string text = setup.scratch.read("out/final.txt");
            EXPECT_NE(text.find("Zelko v.2.1"), std::string::npos);
        }
        if (c.status == ExitStatus::fatal_error) {
            EXPECT_NE(out.err.find("File not found"), std::string::npos) << out.err;
        }
    }
}

// Each run has a scratch area of its own, so the two differ in every path they are given. Anything
// that let a path or the moment of the run into a picture, a text or the sound log would fail
// here.
TEST(HeadlessRunner, TheSameScriptGivesTheSameFilesByteForByte) {
    // Given a script through the menu, a game with a thrown dart, the two
    // TOP-5 lists and the exit
    const std::string script =
        "wait 1\nshot title\nkey enter\nwait 1\ntype Testi\nkey enter\nwait 5\nshot aiming\n"
        "key left left up\nwait 0.3\nkey enter\nwait 2\nshot thrown\nkey esc\nwait 4\n"
        "key space\nwait 1\nkey space\n" +
        std::string(quit_script);
    // When it runs twice
    Folders first(script), second(script);
    const Ran a = first.start();
    const Ran b = second.start();
    // Then both runs reach the exit screen and write identical files
    EXPECT_EQ(a.status, exit_code(ExitStatus::normal)) << a.err;
    EXPECT_EQ(b.status, exit_code(ExitStatus::normal)) << b.err;
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(first.out)) names.push_back(entry.path().filename().string());
    // Without this lower bound an empty out folder would pass, as the loop below would compare
    // nothing.
    EXPECT_GE(names.size(), 6u);  // title, aiming, thrown, final.png, final.txt, sound.log
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        EXPECT_EQ(first.scratch.read("out/" + name), second.scratch.read("out/" + name));
    }
}

TEST(HeadlessRunner, HelpAndVersionGoToStandardOutput) {
    // Neither option needs a script or a game folder, so a bare scratch folder will do.
    TempDir scratch;
    const Ran help = run_runner({"--help"}, scratch);
    EXPECT_EQ(help.status, exit_code(ExitStatus::normal));
    // rfind with position 0 matches only at the very start, so this asks that the help begins with
    // the usage line.
    EXPECT_EQ(help.out.rfind("usage: ", 0), 0u) << help.out;
    // The spaces on both sides make this look for the entries of the status list, not for a digit
    // somewhere in the text.
    for (const char* status : {"  0  ", "  1  ", "  2  ", "  3  ", "  4  "}) {
        EXPECT_NE(help.out.find(status), std::string::npos) << status;
    }
    EXPECT_EQ(help.err, "");
    const Ran version = run_runner({"--version"}, scratch);
    EXPECT_EQ(version.status, exit_code(ExitStatus::normal));
    EXPECT_EQ(version.out, "zelko-headless " + released_version() + "\n");
}

// With 10,000 lines this asks for 10,000 x 1,000,000 = 10^10 seconds of game time. Such a script
// can only come to its end if the runner does not wait in real time.
std::string many_waits(int lines) {
    std::string script;
    for (int i = 0; i < lines; ++i) script += "wait 1000000\n";
    return script;
}

TEST(HeadlessRunner, ScriptsAndOutputsThatCannotBeTrustedAreRefused) {
    struct Case {
        const char* what;
        std::string script;
        std::function<void(const Folders&)> make = {};  // more set-up
        ExitStatus status;
        std::string error;  // in standard error ("" when none is expected)
        std::function<std::string(const Folders&)> check = {};  // "" when all holds
    };
    // A run leaves its final picture however it ends, so a missing final.png shows that the
    // program never started.
    const auto nothing_run = [](const Folders& f) {
        return fs::exists(f.out / "final.png") ? std::string("the program ran") : std::string();
    };
    // Where a folder stands in place of an output file, the write fails even for root, which file
    // modes would not stop. The run still goes on to its end, and only then does the status become
    // output_failed; a fatal error outranks it and keeps its own status.
    const Case cases[] = {
        {"a shot name leading out of the out folder", "wait 1\nshot ../x\n", {}, ExitStatus::bad_usage,
         ":2: shot: '../x' is not a plain file name", [&](const Folders& f) {
             // `../x` seen from the out folder is x.png in the scratch area, so that is where a
             // shot that got out would lie.
             return fs::exists(f.scratch / "x.png") ? "written outside" : nothing_run(f);
         }},
        {"an absolute shot name", "wait 1\nshot " + (fs::temp_directory_path() / "zelko-shot").string() + "\n", {},
         ExitStatus::bad_usage, ":2: shot: '", nothing_run},
        {"a text name leading out", "wait 1\ntext ../../t\n", {}, ExitStatus::bad_usage,
         ":2: text: '../../t' is not a plain file name", nothing_run},
        {"a link planted under a shot's name", "wait 1\nshot a\n",
         [](const Folders& f) {
             fs::create_directories(f.out);
             f.scratch.write("victim", "keep me");
             fs::create_symlink(f.scratch / "victim", f.out / "a.png");
         },
         ExitStatus::script_ended, "",
         [](const Folders& f) -> std::string {
             // The shot has to replace the link, not write through it: the target keeps its text,
             // the name is no longer a link, and a real picture 320 wide stands there.
             if (f.scratch.read("victim") != "keep me") return "the link's target was overwritten";
             if (fs::is_symlink(f.out / "a.png")) return "the link is still there";
             return host::png::read_indexed(f.out / "a.png").width == 320 ? "" : "no picture";
         }},
        {"a shot that cannot be written", "wait 1\nshot a\n",
         [](const Folders& f) { fs::create_directories(f.out / "a.png"); }, ExitStatus::output_failed,
         "cannot write ",
         [](const Folders& f) { return fs::exists(f.out / "final.png") ? "" : "the run stopped at the shot"; }},
        {"a sound log that cannot be written", "wait 1\nkey down\nwait 1\n",
         [](const Folders& f) { fs::create_directories(f.out / "sound.log"); }, ExitStatus::output_failed,
         "sound.log: "},
        {"a missing shot after a fatal report keeps status 1", "wait 1\nshot a\nkey enter\nwait 1\n",
         [](const Folders& f) {
             fs::remove(f.run / "asetus.dat");
             fs::create_directories(f.out / "a.png");
         },
         ExitStatus::fatal_error, "asetus.dat: File not found"},
        {"10,000 waits of a million seconds", many_waits(10'000), {}, ExitStatus::script_ended, ""},
        {"a million seconds in the main menu", "wait 1\nwait 1000000\nkey down\nwait 1\n", {},
         ExitStatus::script_ended, "",
         [](const Folders& f) {
             const std::string log = f.scratch.read("out/sound.log");
             // The waits before the key add up to 1 + 1,000,000 seconds, so the log's first entry
             // must begin with 1000001. This holds the clock to whole-second accuracy after a very
             // long wait.
             return log.rfind("1000001.", 0) == 0 ? "" : "the key came at " + log;
         }},
        {"a folder as the script", "", [](const Folders& f) {
             // The constructor has already written a script under this name, so it has to go
             // before something else can take its place. The next two cases do the same.
             fs::remove(f.script);
             fs::create_directory(f.script);
         }, ExitStatus::bad_usage, "it is a folder", nothing_run},
        {"an unreadable script (EIO)", "", [](const Folders& f) {
             // /proc/self is the process that opens it, here the runner. Reading its memory from
             // offset 0 fails because nothing is mapped there, so the open succeeds and the read
             // does not.
             fs::remove(f.script);
             fs::create_symlink("/proc/self/mem", f.script);
         }, ExitStatus::bad_usage, "cannot read the script", nothing_run},
        {"an endless script", "", [](const Folders& f) {
             // /dev/zero never reports an end, so only a limit on the bytes read can stop the
             // runner here.
             fs::remove(f.script);
             fs::create_symlink("/dev/zero", f.script);
         }, ExitStatus::bad_usage, "longer than", nothing_run},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Given the script and the case's set-up
        Folders setup(c.script);
        // Runs after the constructor, so a case can remove or replace what that has put in place.
        if (c.make) c.make(setup);
        // When the runner runs it
        const Ran out = setup.start();
        // Then it ends with the status and the message, and the files are as the case says
        EXPECT_EQ(out.status, exit_code(c.status)) << out.err;
        if (!c.error.empty()) {
            EXPECT_NE(out.err.find(c.error), std::string::npos) << out.err;
        }
        if (c.check) {
            // The check returns its complaint as text, so a failure shows the reason and not just
            // false.
            EXPECT_EQ(c.check(setup), "");
        }
    }
}

TEST(HeadlessRunner, StopSignalsEndTheRunLikeAClosedWindow) {
    for (const int sig : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(strsignal(sig));
        // Given a runner busy with a long script in the main menu
        Folders setup(many_waits(10'000));
        // The strings are made before the fork, so the child has only to pass their pointers to
        // execl.
        const std::string binary = runner().string(), run = setup.run.string(), out = setup.out.string(),
                          script = setup.script.string();
        std::fflush(nullptr);
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        // If execl fails, _exit leaves the child without running the test program's own clean-up a
        // second time. The loop below then sees the child as ended early.
        if (pid == 0) {
            ::execl(binary.c_str(), binary.c_str(), "--dir", run.c_str(), "--out", out.c_str(), script.c_str(),
                    static_cast<char*>(nullptr));
            ::_exit(127);
        }
        // (it holds the game folder's lock once the program reads its settings)
        const int probe = ::open(setup.run.c_str(), O_RDONLY | O_DIRECTORY);
        // The lock can be taken as long as the runner does not hold it, and is given back at once
        // so that the runner can get it. The first refusal shows the runner is well into its
        // start; a signal sent straight after the fork might come before the runner is ready to
        // handle it.
        while (::flock(probe, LOCK_EX | LOCK_NB) == 0) {
            ::flock(probe, LOCK_UN);
            // Without this a runner that failed at its start would never take the lock, and the
            // loop would not end.
            if (::waitpid(pid, nullptr, WNOHANG) == pid) FAIL() << "the runner ended early";
            ::usleep(1000);
        }
        ::close(probe);

        // When the signal comes
        ::kill(pid, sig);
        // The raw status tells the endings apart: a process killed by the signal has not exited by
        // itself, and a script that had run out would give script_ended, so status 0 can only come
        // from the stop being handled.
        int wstatus = 0;
        ::waitpid(pid, &wstatus, 0);

        // Then it ends at once with status 0, its final screen written
        EXPECT_TRUE(WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == exit_code(ExitStatus::normal)) << wstatus;
        EXPECT_TRUE(fs::exists(setup.out / "final.png"));
        EXPECT_TRUE(fs::exists(setup.out / "sound.log"));
    }
}

}  // namespace
}  // namespace zelko::testing
