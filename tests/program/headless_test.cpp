// zelko-headless from outside, as bug reports and golden pictures use it, and
// the in-process harness that the other program tests run on.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/program_end.hpp"
#include "device/devices.hpp"
#include "device/machine.hpp"
#include "host/png.hpp"
#include "shell/shell.hpp"
#include "support/harness.hpp"

extern char** environ;

namespace zelko::testing {
namespace {

namespace fs = std::filesystem;

// The runner is built beside this test binary.
fs::path runner() { return fs::read_symlink("/proc/self/exe").parent_path() / "zelko-headless"; }

struct Outcome {
    int status = -1;
    std::string errors;  // standard error
};

Outcome run_runner(const std::vector<std::string>& args, const TempDir& scratch) {
    const fs::path binary = runner();
    if (!fs::exists(binary)) {
        ADD_FAILURE() << binary << " is missing: build the zelko-headless target";
        return {};
    }
    std::vector<std::string> all{binary.string()};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    const std::string errors_file = (scratch / "stderr").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errors_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        ADD_FAILURE() << "cannot start " << binary;
        return {};
    }
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    Outcome out;
    out.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    out.errors = scratch.read("stderr");
    return out;
}

// A scratch area with a game folder (`run`), an out folder and a script.
struct Folders {
    TempDir scratch;
    fs::path run = scratch / "run";
    fs::path out = scratch / "out";
    fs::path script = scratch / "script.txt";

    explicit Folders(const std::string& text, bool data = true) {
        fs::create_directory(run);
        if (data) {
            for (const char* name : {"asetus.dat", "301.dat", "501.dat"}) {
                fs::copy_file(fs::path(ZELKO_SOURCE_DIR) / "data" / name, run / name);
            }
        }
        scratch.write("script.txt", text);
    }
    Outcome start(std::vector<std::string> extra = {}) const {
        std::vector<std::string> args = std::move(extra);
        args.insert(args.end(), {"--dir", run.string(), "--out", out.string(), script.string()});
        return run_runner(args, scratch);
    }
};

const char* const quit_script = "wait 1\nkey up\nwait 0.5\nkey enter\nwait 2\n";

TEST(HeadlessRunner, BadArgumentsExitWith2) {
    Folders setup("wait 1\n");
    const std::string script = setup.script.string();
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"--clock", "25:00:00", script},
        {"--clock", "12:00", script},
        {"--clock", "12:60:00", script},
        {"--clock", "1a:00:00", script},
        {"--clock"},
        {"--dir"},
        {"--fast", script},
        {script, script},
        {(setup.scratch / "no-such-script").string()},
        {"--dir", (setup.scratch / "no-such-folder").string(), script},
    };
    for (const auto& args : cases) {
        SCOPED_TRACE(::testing::PrintToString(args));
        const Outcome out = run_runner(args, setup.scratch);
        EXPECT_EQ(out.status, 2);
        EXPECT_FALSE(out.errors.empty());
    }
}

TEST(HeadlessRunner, BadScriptIsReportedWithItsFileAndLine) {
    // Given a script whose third line is wrong
    Folders setup("wait 1\n# fine\njump 3\n");
    // When the runner starts
    const Outcome out = setup.start();
    // Then it runs nothing and names the place
    EXPECT_EQ(out.status, 2);
    EXPECT_NE(out.errors.find(setup.script.string() + ":3: unknown command 'jump'"), std::string::npos) << out.errors;
    EXPECT_FALSE(fs::exists(setup.out / "final.png"));
}

TEST(HeadlessRunner, ExitStatusTellsHowTheRunEnded) {
    struct Case {
        const char* what;
        const char* script;
        bool data;
        std::vector<std::string> extra;
        int status;
        int final_mode;
    };
    const Case cases[] = {
        {"the exit screen", quit_script, true, {}, 0, 0},
        {"the fatal error report (no settings file)", "wait 1\nkey enter\nwait 1\n", false, {}, 1, 13},
        {"the script ending first", "wait 1\n", true, {"--clock", "9:05:00"}, 3, 13},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Folders setup(c.script, c.data);
        const Outcome out = setup.start(c.extra);
        EXPECT_EQ(out.status, c.status) << out.errors;
        // The final screen and the sound log are written however the run ended
        const host::png::IndexedImage final_png = host::png::read_indexed(setup.out / "final.png");
        EXPECT_EQ(final_png.width, c.final_mode == 0 ? 720 : 320);
        EXPECT_EQ(fs::exists(setup.out / "final.txt"), c.final_mode == 0);
        EXPECT_TRUE(fs::exists(setup.out / "sound.log"));
        if (c.status == 0) {
            const std::string text = setup.scratch.read("out/final.txt");
            EXPECT_NE(text.find("Zelko v.2.1"), std::string::npos);
        }
        if (c.status == 1) {
            EXPECT_NE(out.errors.find("File not found"), std::string::npos) << out.errors;
        }
    }
}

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
    const Outcome a = first.start();
    const Outcome b = second.start();
    // Then both runs reach the exit screen and write identical files
    EXPECT_EQ(a.status, 0) << a.errors;
    EXPECT_EQ(b.status, 0) << b.errors;
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(first.out)) names.push_back(entry.path().filename().string());
    EXPECT_GE(names.size(), 6u);  // title, aiming, thrown, final.png, final.txt, sound.log
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        EXPECT_EQ(first.scratch.read("out/" + name), second.scratch.read("out/" + name));
    }
}

// ---- the in-process harness ----

TEST(Harness, RunMainDrivesTheProgramInItsFolder) {
    // Given the delivered files in a fresh folder
    TempDir dir;
    dir.copy_data();
    const fs::path before = fs::current_path();
    // When the program runs until the script ends
    const RunResult run = run_main(key_script({"down"}), dir.path());
    // Then it ended with the script, the folder was restored, and the final
    // shot is what the device shows
    EXPECT_EQ(run.status, 3);
    EXPECT_EQ(fs::current_path(), before);
    const host::Shot* final_shot = run.host->find_shot("final");
    ASSERT_NE(final_shot, nullptr);
    EXPECT_EQ(final_shot->mode, 13);
    for (int y = 0; y < 200; y += 7) {
        for (int x = 0; x < 320; x += 7) {
            ASSERT_EQ(final_shot->pixels[static_cast<std::size_t>(y * 320 + x)], device::pixel(x, y));
        }
    }
    EXPECT_GE(run.host->elapsed(), 1.0);
    EXPECT_LT(run.host->elapsed(), 1.001);
    EXPECT_EQ(run.host->sound_log(), std::vector<std::string>{"0.500 playnotes o2 c32"});
}

TEST(Harness, RunProcedureReportsHowTheBodyEnded) {
    // A body that returns gives -1, one that ends the run gives its status;
    // each starts from fresh module variables
    gamemode = 501;
    const RunResult returned = run_procedure("wait 1\n", [] { EXPECT_EQ(gamemode, 0); });
    EXPECT_EQ(returned.status, -1);
    EXPECT_EQ(run_procedure("wait 1\n", [] { throw ProgramEnd{ExitStatus::normal}; }).status, 0);
    // A body waiting for a key that never comes ends with the script
    EXPECT_EQ(run_procedure("wait 2\n", [] { (void)waitkey(); }).status, 3);
    EXPECT_THROW(run_procedure("bogus\n", [] {}), host::ScriptError);
}

TEST(Harness, KeyScriptPressesEachKeyAfterAGap) {
    EXPECT_EQ(key_script({"down", "enter"}, 0.25), "wait 0.25\nkey down\nwait 0.25\nkey enter\nwait 0.25\n");
}

}  // namespace
}  // namespace zelko::testing
