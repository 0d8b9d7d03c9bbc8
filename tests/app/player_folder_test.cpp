// The player's folder: where it is, where the delivered files are found, and
// how it is made and filled without touching anything the player has.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app/player_folder.hpp"
#include "support/harness.hpp"

namespace zelko::testing {
namespace {

namespace fs = std::filesystem;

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
    ASSERT_EQ(stat((folder / "301.dat").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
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
    if (geteuid() == 0) GTEST_SKIP() << "file modes do not stop root";
    fs::create_directories(dir / "readonly");
    fs::permissions(dir / "readonly", fs::perms::owner_read | fs::perms::owner_exec);
    const app::PrepareResult r = app::prepare_player_folder(dir / "readonly/zelko", delivered);
    fs::permissions(dir / "readonly", fs::perms::owner_all);
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.message.find("cannot make"), std::string::npos) << r.message;
    EXPECT_FALSE(fs::exists(dir / "readonly/zelko"));
}

}  // namespace
}  // namespace zelko::testing
