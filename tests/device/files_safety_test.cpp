// Files in the player's file system as it may be: texts that must read back
// as written, special files and huge files where a data file should be, a
// second game on the same folder, look-alikes of the temporary files,
// read-only and foreign files, ACLs and attributes, hard links, shared and
// locked-down folders, links and folders that keep their entries.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#if __has_include(<linux/fs.h>)
#include <linux/fs.h>
#endif

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <new>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "device_test_support.hpp"
#include "files_test_support.hpp"

namespace zelko {
namespace {

namespace fs = std::filesystem;

using testing::become;
using testing::give_to_player;
using testing::listing;
using testing::nobody_uid;
using testing::on_screen;
using testing::running_as_root;
using testing::slurp;
using testing::spill;
using testing::state_of;
using testing::Who;

struct Replace;

class FilesSafety : public testing::FolderTest {
protected:
    // Runs each case in a child process of its own and checks what it left.
    void check_replaces(const std::vector<Replace>& cases);

    void save(const std::string& name, const std::vector<std::string>& lines) {
        openwrite(path(name), 1);
        for (const std::string& line : lines) writetext(1, line);
        closefile(1);
    }
};

// --- texts that read back as themselves --------------------------------------

TEST_F(FilesSafety, EveryWrittenTextReadsBackAsItselfAndPlainTextsStayByteForByte) {
    struct Case {
        std::string text;
        std::string line;  // as written, without its CR LF
        std::string read;  // as read back
    };
    const Case cases[] = {
        // Plain texts, byte for byte as always
        {"Matti", "Matti", "Matti"},
        {"Tuntematon", "Tuntematon", "Tuntematon"},
        {"999.9", "999.9", "999.9"},
        {"p\x84\x84ll\x84", "p\x84\x84ll\x84", "p\x84\x84ll\x84"},
        {"", "", ""},
        {"Bob  ", "Bob  ", "Bob  "},
        {"Jo\"e", "Jo\"e", "Jo\"e"},
        // A comma or leading blanks: quoted
        {"Virtanen, Jr", "\"Virtanen, Jr\"", "Virtanen, Jr"},
        {"a,b", "\"a,b\"", "a,b"},
        {"  Bob", "\"  Bob\"", "  Bob"},
        {"   ", "\"   \"", "   "},
        // A double quote where the quoted form is needed cannot be held: it
        // becomes an apostrophe, and the quotes go where still needed
        {"\"Bob", "'Bob", "'Bob"},
        {" a\"b", "\" a'b\"", " a'b"},
        {"a,\"b\"", "\"a,'b'\"", "a,'b'"},
    };
    for (const Case& c : cases) {
        // Given a text written to a file, with a second line after it
        save("t.dat", {c.text, "next"});

        // When the file is read back
        openread(path("t.dat"), 1);
        const std::string first = readtext(1);
        const std::string second = readtext(1);
        closefile(1);

        // Then the line is the text (quoted where needed) and both items read back
        EXPECT_EQ(slurp(dir / "t.dat"), c.line + "\r\nnext\r\n") << c.text;
        EXPECT_EQ(first, c.read) << c.text;
        EXPECT_EQ(second, "next") << c.text;
    }
}

// --- what is read, and how much ------------------------------------------------

long peak_memory_kb() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

TEST_F(FilesSafety, OnlyRegularFilesAreReadAndNeverMoreThanADataFileCanHold) {
    const std::string ten_lines = "A\r\nB\r\nC\r\nD\r\nE\r\n 1 \r\n 2 \r\n 3 \r\n 4 \r\n 5 \r\n";
    struct Case {
        const char* what;
        std::function<bool(const fs::path&)> make;  // false: cannot be made here
        const char* report;                         // nullptr: the ten items read
    };
    const Case cases[] = {
        {"a FIFO", [](const fs::path& p) { return ::mkfifo(p.c_str(), 0644) == 0; }, "Path/File access error"},
        {"a link to /dev/zero", [](const fs::path& p) { return ::symlink("/dev/zero", p.c_str()) == 0; },
         "Path/File access error"},
        {"a folder", [](const fs::path& p) { return fs::create_directory(p); }, "Path/File access error"},
        {"a socket",
         [](const fs::path& p) {
             const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
             sockaddr_un address{};
             address.sun_family = AF_UNIX;
             std::snprintf(address.sun_path, sizeof address.sun_path, "%s", p.c_str());
             const bool bound = ::bind(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
             ::close(s);
             return bound;
         },
         "Path/File access error"},
        {"a link to itself", [](const fs::path& p) { return ::symlink(p.filename().c_str(), p.c_str()) == 0; },
         "Path/File access error"},
        {"a link to /proc/self/mem (EIO on read)",
         [](const fs::path& p) { return ::symlink("/proc/self/mem", p.c_str()) == 0; }, "Device I/O error"},
        {"a gigabyte of NUL bytes",
         [](const fs::path& p) {
             spill(p, "");
             return ::truncate(p.c_str(), 1L << 30) == 0;
         },
         "Line buffer overflow"},
        {"ten lines, then a gigabyte of junk",
         [&](const fs::path& p) {
             spill(p, ten_lines);
             return ::truncate(p.c_str(), 1L << 30) == 0;
         },
         nullptr},
    };
    for (const Case& c : cases) {
        // Given the thing in place of a data file
        const fs::path file = dir / "301.dat";
        fs::remove_all(file);
        if (!c.make(file)) {
            ADD_FAILURE() << c.what << ": cannot be made here: " << std::strerror(errno);
            continue;
        }
        const long memory_before = peak_memory_kb();

        // When it is opened and its ten items read
        std::vector<std::string> items;
        const auto [status, err] = outcome([&] {
            openread(file.string(), 1);
            for (int i = 0; i < 10; ++i) items.push_back(readtext(1));
            closefile(1);
        });

        // Then it is refused at once with a clear report, or read as far as
        // its ten items, and memory hardly grows either way
        if (c.report != nullptr) {
            EXPECT_EQ(status, 1) << c.what;
            EXPECT_NE(err.find("301.dat: " + std::string(c.report)), std::string::npos) << c.what << ": " << err;
            EXPECT_TRUE(on_screen(c.report)) << c.what;
        } else {
            EXPECT_EQ(status, -1) << c.what << ": " << err;
            EXPECT_EQ(items, (std::vector<std::string>{"A", "B", "C", "D", "E", "1 ", "2 ", "3 ", "4 ", "5 "}))
                << c.what;
        }
        EXPECT_LT(peak_memory_kb() - memory_before, 64 * 1024) << c.what;
        fs::remove_all(file);
    }
}

// --- one game per folder ---------------------------------------------------------

TEST_F(FilesSafety, ASecondGameOnTheFolderIsRefusedBeforeAByteIsReadOrWritten) {
    // Given a folder that another game holds
    spill(dir / "asetus.dat", "old\r\n");
    const int other = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);

    // When this one opens a file there for reading, or for writing
    for (const bool writing : {false, true}) {
        const auto [status, err] = outcome([&] {
            if (writing) {
                save("asetus.dat", {"new"});
            } else {
                openread(path("asetus.dat"), 1);
            }
        });

        // Then the report says the game runs there already, and nothing changed
        EXPECT_EQ(status, 1);
        EXPECT_NE(err.find(fs::canonical(dir).string() + ": Game already running in this folder"), std::string::npos)
            << err;
        EXPECT_TRUE(on_screen("Game already running in this folder"));
        EXPECT_EQ(slurp(dir / "asetus.dat"), "old\r\n");
        EXPECT_EQ(listing(dir), std::set<std::string>{"asetus.dat"});
    }

    // And once the other game has ended, this one plays there, file after file
    ::close(other);
    const auto [status, err] = outcome([&] {
        save("asetus.dat", {"new"});
        openread(path("asetus.dat"), 1);
        EXPECT_EQ(readtext(1), "new");
        closefile(1);
    });
    EXPECT_EQ(status, -1) << err;
    // holding the folder itself for the rest of the run
    const int probe = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY);
    EXPECT_NE(::flock(probe, LOCK_EX | LOCK_NB), 0);
    device::install(host);  // a new run lets go
    EXPECT_EQ(::flock(probe, LOCK_EX | LOCK_NB), 0);
    ::close(probe);
}

TEST_F(FilesSafety, TheLockHolderRemovesOnlyTheTemporaryFilesOfKilledSaves) {
    struct Entry {
        const char* name;
        enum { file, folder, link } kind;
        bool removed;
    };
    const Entry entries[] = {
        // What killed saves of the three data files left (the 501 list not
        // even there yet), and what one through a link left beside its target
        {".301.dat.zelko-Ab3dE9", Entry::file, true},
        {".asetus.dat.zelko-000000", Entry::file, true},
        {".501.dat.zelko-zZ9aA0", Entry::file, true},
        {"synced/.list.dat.zelko-Qw3rTy", Entry::file, true},
        // The player's own files that only look alike
        {".muistio.txt.zelko-backup", Entry::file, false},
        {".muistio.txt.zelko-Ab3dE9", Entry::file, false},
        {".bashrc.backup", Entry::file, false},
        {".x.zelko-abc", Entry::file, false},
        {"301.dat.zelko-Ab3dE9", Entry::file, false},
        {".301.dat.zelko-Ab3dE9x", Entry::file, false},
        {".301.dat.zelko-Ab3dE", Entry::file, false},
        {".301.dat.zelko-Ab3d_9", Entry::file, false},
        {"synced/.other.dat.zelko-Ab3dE9", Entry::file, false},
        // Not regular files (another user's file is the next test's)
        {".501.dat.zelko-folder", Entry::folder, false},
        {".301.dat.zelko-aLink0", Entry::link, false},
    };
    // Given the data files, 501.dat a link into another folder, and the entries
    spill(dir / "asetus.dat", "a\r\n");
    spill(dir / "301.dat", "x\r\n");
    fs::create_directory(dir / "synced");
    spill(dir / "synced" / "list.dat", "y\r\n");
    fs::create_symlink("synced/list.dat", dir / "501.dat");
    std::set<std::string> kept = {"asetus.dat", "301.dat", "501.dat", "synced"};
    for (const Entry& e : entries) {
        const fs::path at = dir / e.name;
        if (e.kind == Entry::folder) {
            fs::create_directory(at);
        } else if (e.kind == Entry::link) {
            fs::create_symlink("301.dat", at);
        } else {
            spill(at, "mine");
        }
        if (!e.removed && fs::path(e.name).parent_path().empty()) kept.insert(e.name);
    }

    // When the run first opens a file in the folder
    const auto [status, err] = outcome([&] {
        openread(path("asetus.dat"), 1);
        closefile(1);
    });

    // Then exactly the temporary files of saves are gone, and everything else
    // is there as it was
    EXPECT_EQ(status, -1) << err;
    EXPECT_EQ(listing(dir), kept);
    EXPECT_EQ(listing(dir / "synced"), (std::set<std::string>{"list.dat", ".other.dat.zelko-Ab3dE9"}));
    for (const Entry& e : entries) {
        if (!e.removed && e.kind != Entry::folder && e.kind != Entry::link && fs::exists(dir / e.name)) {
            EXPECT_EQ(slurp(dir / e.name), "mine") << e.name;
        }
    }
}

TEST_F(FilesSafety, TheLockHolderKeepsATemporaryFileOfAnotherUsers) {
    ZELKO_NEEDS_ROOT("the temporary file must belong to another user");
    // Given the settings, a killed save's temporary file of the player's, and
    // one of another user's
    spill(dir / "asetus.dat", "a\r\n");
    spill(dir / ".301.dat.zelko-Ab3dE9", "mine");
    spill(dir / ".asetus.dat.zelko-Others", "theirs");
    ASSERT_EQ(::lchown((dir / ".asetus.dat.zelko-Others").c_str(), nobody_uid, nobody_uid), 0) << std::strerror(errno);

    // When the run first opens a file in the folder
    const auto [status, err] = outcome([&] {
        openread(path("asetus.dat"), 1);
        closefile(1);
    });

    // Then only the player's temporary file is gone
    EXPECT_EQ(status, -1) << err;
    EXPECT_EQ(listing(dir), (std::set<std::string>{"asetus.dat", ".asetus.dat.zelko-Others"}));
    EXPECT_EQ(slurp(dir / ".asetus.dat.zelko-Others"), "theirs");
}

// --- who may replace what ----------------------------------------------------------

bool set_flags(const fs::path& p, int flags) {
#ifdef FS_IOC_SETFLAGS
    const int fd = ::open(p.c_str(), O_RDONLY | O_DIRECTORY);
    int current = 0;
    const bool done = fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &current) == 0 &&
                      (current = (current & ~(FS_APPEND_FL | FS_IMMUTABLE_FL)) | flags,
                       ::ioctl(fd, FS_IOC_SETFLAGS, &current) == 0);
    if (fd >= 0) ::close(fd);
    return done;
#else
    static_cast<void>(p);
    static_cast<void>(flags);
    return false;
#endif
}

std::string made_as_root(bool made) { return testing::made_or(running_as_root() && made, "another user's file"); }

struct Replace {
    const char* what;
    // Sets the case up in `dir`, which holds the player's 301.dat ('old',
    // 0644) (in a child process of its own, as root when the tests run as
    // root); "" when in place, what this machine could not make otherwise.
    std::function<std::string(const fs::path& dir)> make;
    Who saver;           // who saves 301.dat anew ('new')
    const char* report;  // in the fatal report, or nullptr when the save succeeds
    std::string after;   // state_of(dir) afterwards
};

void FilesSafety::check_replaces(const std::vector<Replace>& cases) {
    for (const Replace& c : cases) {
        // Given the player's folder, their old file and the case, in a child
        // process of its own
        testing::open_again(dir);
        fs::remove_all(dir);
        fs::create_directory(dir);
        spill(dir / "301.dat", "old\r\n");
        fs::permissions(dir / "301.dat", fs::perms(0644));
        give_to_player(dir);
        give_to_player(dir / "301.dat");
        const std::optional<std::string> reported = testing::in_child([&] {
            std::string wrong = c.make(dir);
            if (wrong.empty()) wrong = become(c.saver);
            if (!wrong.empty()) return wrong;
            // When the file is written anew
            const auto [status, err] = outcome([&] { save("301.dat", {"new"}); });
            if (c.report == nullptr && status != -1) return "refused: " + err;
            const bool said = status == exit_code(ExitStatus::fatal_error) && err.find(c.report) != std::string::npos;
            if (c.report != nullptr && !said) {
                return "status " + std::to_string(status) + ", stderr '" + err + "'";
            }
            return std::string();
        });
        const std::string wrong = reported.value_or("the child died");
        set_flags(dir, 0);
        testing::open_again(dir);

        // Then the report or the new file is as the case says, and every
        // file has the bytes, mode, owner, ACL and links it should
        EXPECT_EQ(wrong, "") << c.what;
        EXPECT_EQ(state_of(dir), c.after) << c.what;
    }
}

TEST_F(FilesSafety, ReadOnlyFilesLinksAndFoldersThePlayerMayNotWriteAreRespected) {
    const std::string old_file = "301.dat 'old\\r\\n' 0644 player:player links 1\n";
    check_replaces({
        {"a read-only file (0444)",
         [](const fs::path& d) {
             fs::permissions(d / "301.dat", fs::perms(0444));
             return "";
         },
         Who::player, "301.dat: Permission denied", "301.dat 'old\\r\\n' 0444 player:player links 1\n"},
        {"a file of one's own keeps its mode",
         [](const fs::path& d) {
             fs::permissions(d / "301.dat", fs::perms(0604));
             return "";
         },
         Who::player, nullptr, "301.dat 'new\\r\\n' 0604 player:player links 1\n"},
        {"an ACL with a named user, and an attribute of the player's: both copied", testing::with_acl_and_attribute,
         Who::player, nullptr,
         "301.dat 'new\\r\\n' 0660 player:player links 1 acl u::rw-,u:nobody:rw-,g::r--,m::rw-,o::--- "
         "user.origin='kotona'\n"},
        {"a hard-linked file: written in place, both names see it", testing::hard_linked,
         Who::player, nullptr,
         "301.dat 'new\\r\\n' 0644 player:player links 2\nbackup.dat 'new\\r\\n' 0644 player:player links 2\n"},
        {"a folder the player may not write (0555), their 666 file: written in place",
         testing::in_a_folder_the_player_may_not_write_666, Who::player, nullptr,
         "301.dat 'new\\r\\n' 0666 player:player links 1\n"},
        {"a folder the player may only write and search (-wx, 0300): never unlocked",
         [](const fs::path& d) {
             fs::permissions(d, fs::perms(0300));
             return "";
         },
         Who::player, "Folder cannot be locked: Permission denied", old_file},
        {"a new file under umask 077",
         [](const fs::path& d) {
             fs::remove(d / "301.dat");
             ::umask(077);
             return "";
         },
         Who::player, nullptr, "301.dat 'new\\r\\n' 0600 player:player links 1\n"},
        {"a link written through to its target", testing::linked_into_another_folder,
         Who::player, nullptr,
         "301.dat -> synced/list.dat\nsynced/ 0755 player:player\nsynced/list.dat 'new\\r\\n' 0644 player:player links 1\n"},
        {"a loop of links",
         [](const fs::path& d) {
             fs::remove(d / "301.dat");
             fs::create_symlink("302.dat", d / "301.dat");
             fs::create_symlink("301.dat", d / "302.dat");
             return "";
         },
         Who::player, "301.dat: Path/File access error", "301.dat -> 302.dat\n302.dat -> 301.dat\n"},
    });
}

TEST_F(FilesSafety, OtherUsersFilesSharedAndAppendOnlyFoldersAreRespected) {
    ZELKO_NEEDS_ROOT("files of other users, and an append-only folder (the right to make one is root's)");
    check_replaces({
        {"another user's file in a folder the player may write",
         [](const fs::path& d) {
             fs::permissions(d, fs::perms(0777));
             return made_as_root(::chown((d / "301.dat").c_str(), 0, 0) == 0);
         },
         Who::player, "301.dat: Permission denied", "301.dat 'old\\r\\n' 0644 root:root links 1\n"},
        {"another user's file, for root: it stays theirs",
         [](const fs::path& d) {
             fs::permissions(d / "301.dat", fs::perms(0640));
             return made_as_root(::chown((d / "301.dat").c_str(), nobody_uid, nobody_uid) == 0);
         },
         Who::root, nullptr, "301.dat 'new\\r\\n' 0640 nobody:nobody links 1\n"},
        {"a group-shared folder (2775), the other player's 664 file: written in place", testing::in_a_group_shared_folder,
         Who::other_player, nullptr, "301.dat 'new\\r\\n' 0664 player:family links 1\n"},
        {"a 666 file in a root-owned folder (0755): written in place", testing::in_a_root_owned_folder_666,
         Who::player, nullptr, "301.dat 'new\\r\\n' 0666 root:root links 1\n"},
        {"an append-only folder: written in place",
         [](const fs::path& d) {
#ifdef FS_APPEND_FL
             return set_flags(d, FS_APPEND_FL) ? "" : std::string("cannot make the folder append-only: ") + std::strerror(errno);
#else
             static_cast<void>(d);
             return std::string("no append-only folders on this system");
#endif
         },
         Who::player, nullptr, "301.dat 'new\\r\\n' 0644 player:player links 1\n"},
    });
}

// --- the outermost frame ------------------------------------------------------------

TEST_F(FilesSafety, AnExceptionNoPartExpectedEndsInTheFatalReport) {
    struct Case {
        const char* what;
        std::function<void()> body;
        const char* report;
    };
    const Case cases[] = {
        {"out of memory", [] { throw std::bad_alloc(); }, "Out of memory"},
        {"a library error", [] { throw std::runtime_error("basic_string::_M_create"); }, "Internal error"},
        {"anything else", [] { throw 42; }, "Internal error"},
    };
    for (const Case& c : cases) {
        // Given a run whose program throws what nothing catches
        host.keys.push_back({'a', 0});
        ::testing::internal::CaptureStderr();

        // When the run ends
        const int status = device::run(host, [&] {
            setmode(13);
            c.body();
        });
        const std::string err = ::testing::internal::GetCapturedStderr();

        // Then it ended in the fatal report with status 1
        EXPECT_EQ(status, 1) << c.what;
        EXPECT_TRUE(on_screen(c.report)) << c.what;
        EXPECT_TRUE(on_screen("Hit any key to return to system")) << c.what;
        EXPECT_NE(err.find(c.report), std::string::npos) << c.what << ": " << err;
    }
}

}  // namespace
}  // namespace zelko
