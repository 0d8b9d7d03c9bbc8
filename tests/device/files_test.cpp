// Text files on channels: the item rules of reading, the bytes of writing,
// and the errors.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <iterator>
#include <optional>
#include <string>

#include "device_test_support.hpp"
#include "files_test_support.hpp"

namespace zelko {
namespace {

namespace fs = std::filesystem;

// Both helpers move raw bytes straight between the test and the disk through spill and slurp. The
// reading tests thus judge openread against bytes that openwrite never produced, and the writing
// tests judge openwrite without trusting the reader.
class Files : public testing::FolderTest {
protected:
    void write(const char* name, const std::string& bytes) const { testing::spill(path(name), bytes); }
    std::string read(const char* name) const { return testing::slurp(path(name)); }
};

// Leading blanks are dropped but trailing ones kept, and a comma or line end closes an item. A
// closing quote ends the item early: from "a"xyz,c the first item is a, the rest up to the comma
// is thrown away, and c comes next. An unclosed quote runs only to the end of its line.
TEST_F(Files, TextItemsFollowTheQuoteCommaAndBlankRules) {
    struct Case {
        const char* name;
        std::string bytes;
        std::vector<std::string> items;
    };
    const Case cases[] = {
        {"plain", "Matti\r\nTuntematon\r\n", {"Matti", "Tuntematon"}},
        {"blanks", "   Matti  \r\n", {"Matti  "}},
        {"blank line", "\r\nx\r\n", {"", "x"}},
        {"only blanks", "     \r\n", {""}},
        {"comma", "a,b\r\n", {"a", "b"}},
        {"quoted", "\"a, b\"\r\n", {"a, b"}},
        {"quoted then more", "\"a\"xyz,c\r\n", {"a", "c"}},
        {"unclosed quote", "\"abc\r\nd\r\n", {"abc", "d"}},
        {"lf only", "a\nb\n", {"a", "b"}},
        {"cr only", "a\rb\r", {"a", "b"}},
        {"no final line end", "a\r\nb", {"a", "b"}},
        {"code page 437", "p\x84\x84ll\x84\r\n", {"p\x84\x84ll\x84"}},
    };
    // Each round reuses channel 1, so the close at the end is needed: opening a channel that is
    // still open is a fatal error.
    for (const auto& c : cases) {
        write("t.dat", c.bytes);
        openread(path("t.dat"), 1);
        for (const auto& item : c.items) EXPECT_EQ(readtext(1), item) << c.name;
        closefile(1);
    }
}

TEST_F(Files, NumberItemsReadUpToABlankCommaOrLineEnd) {
    // Blanks around a number belong to its item, so " 301 " followed by CR LF gives 301 and then
    // 999.9, with no empty item between. Text that is no number reads as 0. The blank after -1.5
    // ends that item and leaves x on the same line for the next read.
    write("n.dat", " 301 \r\n999.9\r\n45.3\r\n1,2\r\nabc\r\n-1.5 x\r\n 7");
    openread(path("n.dat"), 1);
    for (float expected : {301.0f, 999.9f, 45.3f, 1.0f, 2.0f, 0.0f, -1.5f}) EXPECT_EQ(readnumber(1), expected);
    EXPECT_EQ(readtext(1), "x");
    EXPECT_EQ(readnumber(1), 7.0f);
    closefile(1);
}

TEST_F(Files, ReadingBeyondTheEndIsInputPastEndOfFile) {
    write("short.dat", "a\r\n");
    // The first readtext takes the only item, a. The second finds nothing and ends the run, so
    // outcome gives status 1 rather than the -1 of a body that finishes.
    const auto [status, err] = outcome([&] {
        openread(path("short.dat"), 1);
        readtext(1);
        readtext(1);
    });
    EXPECT_EQ(status, 1);
    EXPECT_NE(err.find("short.dat: Input past end of file"), std::string::npos);

    write("empty.dat", "");
    EXPECT_EQ(outcome([&] {
                  openread(path("empty.dat"), 1);
                  readnumber(1);
              }).first,
              1);
}

TEST_F(Files, WritingGivesTextLinesAndTheFileNumberForm) {
    openwrite(path("w.dat"), 1);
    writetext(1, "p\x84\x84ll\x84");
    // Numbers get a blank on each side, unlike texts, and the data files must keep that form byte
    // for byte.
    writenumber(1, 501);
    writenumber(1, 45.3f);
    writetext(1, "");
    closefile(1);
    EXPECT_EQ(read("w.dat"), "p\x84\x84ll\x84\r\n 501 \r\n 45.3 \r\n\r\n");
}

TEST_F(Files, AFileBeingWrittenReplacesTheOldOneOnlyWhenClosed) {
    write("s.dat", "old\r\n");
    openwrite(path("s.dat"), 1);
    writetext(1, "new");
    // Until closefile the new text is not visible under the file's name, so a run that dies
    // halfway cannot damage the old content.
    EXPECT_EQ(read("s.dat"), "old\r\n");
    closefile(1);
    EXPECT_EQ(read("s.dat"), "new\r\n");
    // An error before the close leaves the old content and no temporary file.
    write("s.dat", "old\r\n");
    // Channel 2 was never opened, so readtext(2) ends the run while channel 1 still holds a
    // half-written file.
    EXPECT_EQ(outcome([&] {
                  openwrite(path("s.dat"), 1);
                  writetext(1, "half");
                  readtext(2);
              }).first,
              1);
    EXPECT_EQ(read("s.dat"), "old\r\n");
    // One entry means s.dat alone; a temporary file left behind would make it two.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
}

TEST_F(Files, DeviceErrorsEndInTheFatalReport) {
    struct Case {
        const char* name;
        std::function<void()> body;
        std::string message;
    };
    fs::create_directory(dir / "folder.dat");
    // Halves round to the even neighbour, so 0.5 becomes 0 and 255.5 becomes 256, both outside the
    // accepted channels. Rounding halves up would turn 0.5 into the valid channel 1. 1E+99
    // overflows because a float ends near 3.4E+38.
    const Case cases[] = {
        {"missing", [&] { openread(path("missing.dat"), 1); }, "missing.dat: File not found"},
        {"not open", [] { readtext(1); }, "Bad file name or number"},
        {"channel 0", [&] { openread(path("x"), 0); }, "Bad file name or number"},
        {"channel 0.5 rounds to 0", [&] { openwrite(path("o.dat"), 0.5f); }, "Bad file name or number"},
        {"channel 255.5 rounds to 256", [&] { openwrite(path("o.dat"), 255.5f); }, "Bad file name or number"},
        {"read a write channel", [&] { openwrite(path("o.dat"), 1); readtext(1); }, "Bad file mode"},
        {"write a read channel", [&] { write("r.dat", "x\r\n"); openread(path("r.dat"), 1); writetext(1, "y"); },
         "Bad file mode"},
        {"already open", [&] { write("r.dat", "x\r\n"); openread(path("r.dat"), 1); openread(path("r.dat"), 1); },
         "File already open"},
        {"folder in place of a file", [&] { openwrite(path("folder.dat"), 1); }, "folder.dat: Path/File access error"},
        {"number overflow", [&] { write("big.dat", "1E+99\r\n"); openread(path("big.dat"), 1); readnumber(1); },
         "Overflow"},
    };
    // Several bodies leave channel 1 open when they fail, so each outcome has to start with all
    // channels closed; otherwise the next case would report "File already open" instead of its own
    // message.
    for (const auto& c : cases) {
        const auto [status, err] = outcome(c.body);
        EXPECT_EQ(status, 1) << c.name;
        EXPECT_NE(err.find(c.message), std::string::npos) << c.name << ": " << err;
    }
    EXPECT_FALSE(fs::exists(dir / "missing.dat"));
}

TEST_F(Files, AFolderThatCannotBeWrittenKeepsTheOldFile) {
    struct Case {
        const char* what;
        fs::perms mode;      // of the player's file s.dat in their folder, which is 0500
        const char* report;  // nullptr: saved
        std::string after;   // the folder's state afterwards
    };
    const Case cases[] = {
        {"a file the player may write: rewritten where it is", fs::perms(0644), nullptr,
         "s.dat 'new\\r\\n' 0644 player:player links 1\n"},
        {"a read-only file", fs::perms(0444), "s.dat: Permission denied", "s.dat 'old\\r\\n' 0444 player:player links 1\n"},
    };
    for (const Case& c : cases) {
        // Given the player's file in their folder that takes no new file
        // (played as an unprivileged user when the tests run as root, since
        // file modes do not stop root)
        fs::remove_all(dir);
        fs::create_directory(dir);
        write("s.dat", "old\r\n");
        fs::permissions(path("s.dat"), c.mode);
        testing::give_to_player(path("s.dat"));
        testing::give_to_player(dir);
        // This comes last because a folder with mode 0500 takes no new entries, not even s.dat
        // itself.
        fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec);
        struct stat before {};
        ::stat(path("s.dat").c_str(), &before);

        // When the player saves it
        const std::optional<std::string> wrong = testing::in_child([&] {
            // Changing user happens in a child process, so the test process keeps its own rights
            // for the clean-up and checks. An empty string means success; other text says what
            // went wrong.
            if (const std::string why = testing::become(testing::Who::player); !why.empty()) return why;
            const auto [status, err] = outcome([&] {
                openwrite(path("s.dat"), 1);
                writetext(1, "new");
                closefile(1);
            });
            if (c.report == nullptr) return status == -1 ? std::string() : "refused: " + err;
            const bool said = status == exit_code(ExitStatus::fatal_error) && err.find(c.report) != std::string::npos;
            return said ? std::string() : "stderr: " + err;
        });
        // Without write permission on the folder, an unprivileged test run could not remove s.dat
        // in the next round.
        fs::permissions(dir, fs::perms::owner_all);

        // Then the folder keeps the very file, with the new content where the
        // player may write it, and nothing is left beside it
        EXPECT_EQ(wrong.value_or("the child died"), "") << c.what;
        EXPECT_EQ(testing::state_of(dir), c.after) << c.what;
        struct stat after {};
        ::stat(path("s.dat").c_str(), &after);
        // An equal inode number proves the file was rewritten in place; a new file renamed over it
        // could show the same content, mode and owner but not the same inode.
        EXPECT_EQ(after.st_ino, before.st_ino) << c.what;
    }
}

}  // namespace
}  // namespace zelko
