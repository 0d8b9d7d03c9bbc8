// The player's folder: where it is, where the delivered files are found, and
// how it is made and filled without touching anything the player has, even
// when the first start is stopped by a signal or killed half-way.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "app/player_folder.hpp"
#include "common/program_end.hpp"
#include "device/files_test_support.hpp"
#include "support/harness.hpp"
#include "support/spawn.hpp"

namespace zelko::testing {
namespace {

namespace fs = std::filesystem;
using zelko::ExitStatus;
using zelko::exit_code;

TEST(PlayerFolder, FromTheEnvironment) {
    struct Case {
        const char* xdg;
        const char* home;
        fs::path expected;
    };
    const Case cases[] = {
        {"/data/home", "/home/p", "/data/home/zelko"},
        {nullptr, "/home/p", "/home/p/.local/share/zelko"},
        {"", "/home/p", "/home/p/.local/share/zelko"},
        {"relative/dir", "/home/p", "/home/p/.local/share/zelko"},  // relative values do not count
        {"/data/home", nullptr, "/data/home/zelko"},
        {nullptr, "", ""},
        {nullptr, nullptr, ""},
        {"rel", "also-rel", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.xdg ? c.xdg : "(unset)") + " / " + (c.home ? c.home : "(unset)"));
        EXPECT_EQ(app::player_folder(c.xdg, c.home), c.expected);
    }
}

TEST(PlayerFolder, ThePicturesFolderIsTakenFromXdgUserDirOnlyWhenItAnswersWithOneAbsolutePath) {
    struct Case {
        std::string printed;
        std::optional<fs::path> expected;
    };
    const Case cases[] = {
        {"/home/p/Kuvat\n", fs::path("/home/p/Kuvat")},
        {"/home/p/Kuvat", fs::path("/home/p/Kuvat")},
        {"/home/p/Kuvat/\n", fs::path("/home/p/Kuvat")},
        {"/home/p/Kuvat ja muut\n", fs::path("/home/p/Kuvat ja muut")},
        {"/home/p\n", std::nullopt},   // the answer for no pictures folder set
        {"/home/p/\n", std::nullopt},
        {"", std::nullopt},
        {"\n", std::nullopt},
        {"Kuvat\n", std::nullopt},     // relative
        {"/home/p/a\n/home/p/b\n", std::nullopt},  // two lines
        {"/home/p/\x1b[31mred\n", std::nullopt},   // a control character
        {"/home/p/tab\there\n", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.printed);
        EXPECT_EQ(app::pictures_answer(c.printed, "/home/p"), c.expected);
    }
}

TEST(PlayerFolder, DeliveredFilesBesideTheExecutableComeFirst) {
    EXPECT_EQ(app::delivered_candidates("/opt/game/bin", "../share/zelko", "/usr/share/zelko"),
              (std::vector<fs::path>{"/opt/game/bin/data", "/opt/game/share/zelko", "/usr/share/zelko"}));

    TempDir dir;
    fs::create_directories(dir / "partial");
    dir.write("partial/asetus.dat", "x");
    dir.write("partial/301.dat", "x");
    fs::create_directories(dir / "partial/501.dat");  // a folder is no file
    fs::create_directories(dir / "whole");
    for (const char* name : app::delivered_names) dir.write(std::string("whole/") + name, "x");
    EXPECT_EQ(app::find_delivered({dir / "none", dir / "partial", dir / "whole"}), dir / "whole");
    EXPECT_EQ(app::find_delivered({dir / "none", dir / "partial"}), std::nullopt);
}

TEST(PlayerFolder, ThisBuildFindsItsOwnDeliveredFiles) {
    // The build tree keeps a copy of data/ beside its executables.
    const fs::path here = app::executable_dir();
    ASSERT_FALSE(here.empty());
    EXPECT_EQ(app::find_delivered(app::delivered_candidates(here, "", "")), here / "data");
}

struct Filled : ::testing::Test {
    TempDir dir;
    fs::path delivered = dir / "delivered";
    void SetUp() override {
        fs::create_directories(delivered);
        for (const char* name : app::delivered_names) dir.write(std::string("delivered/") + name, std::string("new ") + name);
    }
};

TEST_F(Filled, AMissingFolderIsMadeWithItsParentsAndFilled) {
    const fs::path folder = dir / "home/.local/share/zelko";
    const app::PrepareResult r = app::prepare_player_folder(folder, delivered);
    ASSERT_TRUE(r.ok) << r.message;
    EXPECT_EQ(r.copied, (std::vector<std::string>{"asetus.dat", "301.dat", "501.dat"}));
    for (const char* name : app::delivered_names) EXPECT_EQ(dir.read("home/.local/share/zelko/" + std::string(name)), std::string("new ") + name);
    struct stat st {};
    ASSERT_EQ(stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // A copy is made as every file the game writes: 0666 less the umask.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ASSERT_EQ(stat((folder / "301.dat").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0666u & ~mask);
    // No temporary file is left behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 3);
}

TEST_F(Filled, OnlyTheMissingFilesAreCopiedAndThePlayersStay) {
    fs::create_directories(dir / "player");
    dir.write("player/asetus.dat", "mine");
    fs::create_symlink(dir / "elsewhere.dat", dir / "player/501.dat");  // even a dangling link is the player's
    const app::PrepareResult r = app::prepare_player_folder(dir / "player", delivered);
    ASSERT_TRUE(r.ok) << r.message;
    EXPECT_EQ(r.copied, std::vector<std::string>{"301.dat"});
    EXPECT_EQ(dir.read("player/asetus.dat"), "mine");
    EXPECT_EQ(dir.read("player/301.dat"), "new 301.dat");
    EXPECT_TRUE(fs::is_symlink(dir / "player/501.dat"));
    EXPECT_FALSE(fs::exists(dir / "elsewhere.dat"));

    // A full folder needs no delivered files at all.
    const app::PrepareResult again = app::prepare_player_folder(dir / "player", std::nullopt);
    EXPECT_TRUE(again.ok) << again.message;
    EXPECT_TRUE(again.copied.empty());
}

TEST_F(Filled, FailuresLeaveNothingHalfMade) {
    // Without delivered files a folder lacking one is an error, made nowhere.
    app::PrepareResult r = app::prepare_player_folder(dir / "a/zelko", std::nullopt);
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.message.find("delivered"), std::string::npos) << r.message;
    EXPECT_FALSE(fs::exists(dir / "a"));

    // A file in the way of the folder.
    dir.write("plain", "x");
    r = app::prepare_player_folder(dir / "plain/share/zelko", delivered);
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.message.find("not a folder"), std::string::npos) << r.message;

    // The last copy fails (its source cannot be read): the first two copies
    // and the folders made for them go again.
    fs::remove(delivered / "501.dat");
    fs::create_directory(delivered / "501.dat");
    r = app::prepare_player_folder(dir / "b/zelko", delivered);
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.copied.empty());
    EXPECT_NE(r.message.find("501.dat"), std::string::npos) << r.message;
    EXPECT_FALSE(fs::exists(dir / "b"));

    // The same in a folder the player has: theirs stays, ours goes.
    fs::create_directories(dir / "c");
    dir.write("c/asetus.dat", "mine");
    r = app::prepare_player_folder(dir / "c", delivered);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "c"), fs::directory_iterator()), 1);
    EXPECT_EQ(dir.read("c/asetus.dat"), "mine");
}

TEST_F(Filled, AnUnwritableDataHomeIsAClearError) {
    // No one, root included, may make folders in /proc.
    const app::PrepareResult proc = app::prepare_player_folder("/proc/zelko-data-home/zelko", delivered);
    EXPECT_FALSE(proc.ok);
    EXPECT_NE(proc.message.find("cannot make /proc/zelko-data-home"), std::string::npos) << proc.message;
}

TEST_F(Filled, AReadOnlyDataHomeIsAClearError) {
    // Given a data home the player may not write (played as an unprivileged
    // user when the tests run as root, since file modes do not stop root)
    fs::create_directories(dir / "readonly");
    give_to_player(dir.path());
    give_to_player(dir / "readonly");
    fs::permissions(dir / "readonly", fs::perms::owner_read | fs::perms::owner_exec);

    // When the player's folder is to be made in it
    const std::optional<std::string> message = in_child([&] {
        if (const std::string why = become(Who::player); !why.empty()) return why;
        const app::PrepareResult r = app::prepare_player_folder(dir / "readonly/zelko", delivered);
        return r.ok ? std::string("made") : r.message;
    });
    fs::permissions(dir / "readonly", fs::perms::owner_all);

    // Then it says it cannot, and nothing is made
    ASSERT_TRUE(message);
    EXPECT_NE(message->find("cannot make"), std::string::npos) << *message;
    EXPECT_FALSE(fs::exists(dir / "readonly/zelko"));
}

TEST_F(Filled, TheCopiesAreMadeAsEveryFileThePlayerMakes) {
    struct Case {
        mode_t umask;
        const char* mode;
    };
    const Case cases[] = {{022, "0644"}, {077, "0600"}, {002, "0664"}};
    for (const Case& c : cases) {
        // Given the player's umask
        const fs::path folder = dir / ("umask" + std::to_string(c.umask));

        // When the first start fills the folder
        const std::optional<std::string> message = in_child([&] {
            ::umask(c.umask);
            const app::PrepareResult r = app::prepare_player_folder(folder, delivered);
            return r.ok ? std::string() : r.message;
        });

        // Then each copy is 0666 less the umask, and nothing else is there
        EXPECT_EQ(message.value_or("the child died"), "");
        std::string expected;
        for (const char* name : {"301.dat", "501.dat", "asetus.dat"}) {
            expected += name + std::string(" 'new ") + name + "' " + c.mode + " " + id_name(::geteuid()) + ":" +
                        id_name(::getegid()) + " links 1\n";
        }
        EXPECT_EQ(state_of(folder), expected) << "umask " << c.umask;
    }
}

// A first start of the real game in `scratch`: its data home there, the
// private X server `display` (the game makes its folder only once it knows a
// window can open), no sound, and as delivered files those in `bin/data`
// beside its own copy.
struct FirstStart {
    pid_t pid = -1;
    int status() {
        int wstatus = 0;
        ::waitpid(pid, &wstatus, 0);
        return WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    }
};

FirstStart start_game(const TempDir& scratch, const std::string& display) {
    const std::string binary = (scratch / "bin/zelko").string();
    std::fflush(nullptr);
    FirstStart start;
    start.pid = ::fork();
    if (start.pid == 0) {
        ::setenv("HOME", (scratch / "home").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (scratch / "data-home").c_str(), 1);
        ::setenv("DISPLAY", display.c_str(), 1);
        ::setenv("WAYLAND_DISPLAY", "", 1);
        ::setenv("SDL_VIDEODRIVER", "x11", 1);
        ::setenv("SDL_AUDIODRIVER", "dummy", 1);
        const int err = ::open((scratch / "stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(err, STDERR_FILENO);
        ::execl(binary.c_str(), binary.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    return start;
}

TEST_F(Filled, AFirstStartStoppedWhileItCopiesLeavesNothingTheNextStartDoesNotClear) {
    struct Case {
        const char* what;
        int signal;
        int status;
    };
    const Case cases[] = {
        {"SIGTERM", SIGTERM, exit_code(ExitStatus::normal)},
        {"SIGINT", SIGINT, exit_code(ExitStatus::normal)},
        {"SIGHUP", SIGHUP, exit_code(ExitStatus::normal)},
        {"SIGKILL", SIGKILL, 128 + SIGKILL},
    };
    ZELKO_WINDOW_TOOLS();
    const VirtualDisplay display(640, 480);
    for (const Case& c : cases) {
        // Given the game with a delivered settings file so large that its
        // copy takes a while, and an empty player's folder
        TempDir scratch;
        fs::create_directories(scratch / "bin/data");
        std::error_code linked;
        fs::create_hard_link(beside_tests("zelko"), scratch / "bin/zelko", linked);
        if (linked) fs::copy_file(beside_tests("zelko"), scratch / "bin/zelko");
        for (const char* name : app::delivered_names) {
            fs::copy_file(beside_tests("data") / name, scratch / "bin/data" / name);
        }
        ::truncate((scratch / "bin/data/asetus.dat").c_str(), 64 << 20);
        const fs::path folder = scratch / "data-home/zelko";
        fs::create_directories(folder);
        const int watch = ::inotify_init1(IN_CLOEXEC);
        ASSERT_GE(::inotify_add_watch(watch, folder.c_str(), IN_CREATE), 0);

        // When the signal comes as the first copy's temporary file appears
        FirstStart game = start_game(scratch, display.name());
        pollfd ready{watch, POLLIN, 0};
        ASSERT_EQ(::poll(&ready, 1, 10000), 1) << c.what << ": no copy began";
        alignas(inotify_event) char event[sizeof(inotify_event) + 256];
        ASSERT_GT(::read(watch, event, sizeof event), 0);
        const std::string made = reinterpret_cast<const inotify_event*>(event)->name;
        ::kill(game.pid, c.signal);
        const int status = game.status();
        ::close(watch);

        // Then a stop signal ends the start quietly with status 0, its folder
        // as empty as it was; a kill leaves at most the copy's temporary file
        EXPECT_EQ(status, c.status) << c.what << ": " << scratch.read("stderr");
        EXPECT_EQ(made.rfind(".asetus.dat.zelko-", 0), 0u) << made;
        if (c.signal != SIGKILL) {
            EXPECT_EQ(scratch.read("stderr"), "") << c.what;
            EXPECT_EQ(listing(folder), std::set<std::string>{}) << c.what;
            continue;
        }
        EXPECT_EQ(listing(folder), std::set<std::string>{made}) << c.what;

        // And after the kill, the next start (stopped once it has filled the
        // folder) and the first game to open a file there leave just the
        // three files
        FirstStart next = start_game(scratch, display.name());
        const auto filled = [&] {
            std::size_t files = 0;
            for (const char* name : app::delivered_names) files += fs::exists(folder / name) ? 1 : 0;
            return files == std::size(app::delivered_names);
        };
        for (int i = 0; i < 1000 && !filled(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ::kill(next.pid, SIGTERM);
        EXPECT_EQ(next.status(), exit_code(ExitStatus::normal)) << scratch.read("stderr");
        scratch.write("script.txt", "wait 0.5\n");
        const Ran played = run_program(beside_tests("zelko-headless"),
                                       {"--dir", folder.string(), "--out", (scratch / "out").string(),
                                        (scratch / "script.txt").string()},
                                       scratch);
        EXPECT_EQ(played.status, exit_code(ExitStatus::script_ended)) << played.err;
        // (the replays folder is the stopped start's own: it records every
        // session once its window is open)
        std::set<std::string> left = listing(folder);
        left.erase("replays");
        EXPECT_EQ(left, (std::set<std::string>{"301.dat", "501.dat", "asetus.dat"}));
    }
}

}  // namespace
}  // namespace zelko::testing
