// The fatal report's lines on standard error for a file of the folder the
// game plays in: the file named with its folder, and, in the player's own
// folder, how to get the delivered file back.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "device/machine.hpp"
#include "support/harness.hpp"

namespace zelko::testing {
namespace {

namespace fs = std::filesystem;

// The player's folder for one test: the next start copies the delivered
// files in again. The runner's and --dir's default comes back afterwards.
struct FilesComeBack {
    FilesComeBack() { device::set_files_come_back(true); }
    ~FilesComeBack() { device::set_files_come_back(false); }
};

std::string standard_error_of_start(const TempDir& dir) {
    ::testing::internal::CaptureStderr();
    const auto run = run_main("wait 1\nkey enter\nwait 1\n", dir.path());
    EXPECT_EQ(run.status, 1);
    return ::testing::internal::GetCapturedStderr();
}

TEST(FatalReport, AFileThatCannotBeReadIsNamedWithItsFolderAndHowToGetItBack) {
    struct Case {
        const char* what;
        void (*make)(const TempDir&);
        std::string message;
        bool hint;  // the file is there and cannot be read
    };
    const Case cases[] = {
        {"empty", [](const TempDir& d) { d.write("asetus.dat", ""); }, "Input past end of file", true},
        {"a line too long", [](const TempDir& d) { d.write("asetus.dat", std::string(40000, 'x') + "\r\n"); },
         "Line buffer overflow", true},
        {"a folder", [](const TempDir& d) { fs::create_directory(d / "asetus.dat"); }, "Path/File access error", true},
        {"missing", [](const TempDir&) {}, "File not found", false},
    };
    const std::string hint =
        "zelko: to get the delivered asetus.dat back, remove this one; the next start copies it in again\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Given the player's folder whose asetus.dat is as the case says
        TempDir dir;
        dir.copy_data();
        fs::remove(dir / "asetus.dat");
        c.make(dir);
        const std::string first = "zelko: " + (fs::canonical(dir.path()) / "asetus.dat").string() + ": " + c.message + "\n";
        {
            // When the game starts there, then the report names the file with
            // its folder, and says how to get the delivered one back
            const FilesComeBack player_folder;
            EXPECT_EQ(standard_error_of_start(dir), first + (c.hint ? hint : ""));
        }
        // When the same folder is played as it stands (--dir, the runner),
        // then no delivered copy comes back and none is promised
        EXPECT_EQ(standard_error_of_start(dir), first);
    }
}

}  // namespace
}  // namespace zelko::testing
