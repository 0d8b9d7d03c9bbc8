// Files in the player's file system as it may be: texts that must read back
// as written, special files and huge files where a data file should be, a
// second game on the same folder, read-only and foreign files, links and
// folders that keep their entries.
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

#include <cstdio>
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

using testing::listing;
using testing::on_screen;
using testing::slurp;
using testing::spill;

class FilesSafety : public testing::FolderTest {
protected:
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
            std::printf("[ SKIPPED  ] %s: cannot be made here\n", c.what);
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
    // Given what killed saves left, beside files that only look alike
    spill(dir / "301.dat", "x\r\n");
    for (const char* name : {".301.dat.zelko-Ab3dE9", ".asetus.dat.zelko-000000", ".bashrc.backup", ".x.zelko-abc",
                             "301.dat.zelko-Ab3dE9", ".301.dat.zelko-Ab3dE9x"}) {
        spill(dir / name, "left");
    }
    fs::create_directory(dir / ".501.dat.zelko-folder");

    // When the run first opens a file in the folder
    const auto [status, err] = outcome([&] {
        openread(path("301.dat"), 1);
        closefile(1);
    });

    // Then the two temporary files are gone, everything else is kept
    EXPECT_EQ(status, -1) << err;
    EXPECT_EQ(listing(dir), (std::set<std::string>{"301.dat", ".bashrc.backup", ".x.zelko-abc", "301.dat.zelko-Ab3dE9",
                                                   ".301.dat.zelko-Ab3dE9x", ".501.dat.zelko-folder"}));
}

// --- who may replace what ----------------------------------------------------------

struct Ownership {
    uid_t uid;
    gid_t gid;
    mode_t mode;
};

Ownership owner_of(const fs::path& p) {
    struct stat st {};
    ::lstat(p.c_str(), &st);
    return {st.st_uid, st.st_gid, st.st_mode & 07777};
}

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

struct Replace {
    const char* what;
    // Sets the case up in `dir` (in a child process); "" when in place, or
    // "skip: ..." when this machine cannot make it.
    std::function<std::string(const fs::path& dir)> make;
    const char* report;  // the fatal report, or nullptr when the save succeeds
    // What must hold afterwards; "" when it does.
    std::function<std::string(const fs::path& dir)> check;
};

constexpr uid_t nobody = 65534;

std::string become_nobody() {
    return ::setgid(nobody) == 0 && ::setuid(nobody) == 0 ? "" : "skip: cannot become nobody";
}

TEST_F(FilesSafety, ReadOnlyAndForeignFilesLinksAndKeepingFoldersAreRespected) {
    const std::string old = "old\r\n";
    const std::string fresh = "new\r\n";
    auto unchanged = [&](const fs::path& d) -> std::string {
        if (slurp(d / "301.dat") != old) return "the file changed";
        if (listing(d) != std::set<std::string>{"301.dat"}) return "something was left beside it";
        return "";
    };
    const Replace cases[] = {
        {"a read-only file (0444)", [](const fs::path& d) { fs::permissions(d / "301.dat", fs::perms(0444)); return ""; },
         "Permission denied",
         [&](const fs::path& d) {
             return owner_of(d / "301.dat").mode != 0444 ? std::string("the mode changed") : unchanged(d);
         }},
        {"another user's file, for a player",
         [](const fs::path& d) {
             fs::permissions(d, fs::perms(0777));
             return ::geteuid() == 0 ? become_nobody() : std::string("skip: needs root to make");
         },
         "Permission denied", unchanged},
        {"another user's file, for root: it stays theirs",
         [](const fs::path& d) {
             if (::geteuid() != 0) return std::string("skip: needs root");
             fs::permissions(d / "301.dat", fs::perms(0640));
             return ::chown((d / "301.dat").c_str(), nobody, nobody) == 0 ? "" : std::string("skip: no chown");
         },
         nullptr,
         [&](const fs::path& d) -> std::string {
             const Ownership o = owner_of(d / "301.dat");
             if (slurp(d / "301.dat") != fresh) return "not replaced";
             if (o.uid != nobody || o.gid != nobody || o.mode != 0640) return "owner or mode changed";
             return listing(d) == std::set<std::string>{"301.dat"} ? "" : "something was left beside it";
         }},
        {"a file of one's own keeps its mode",
         [](const fs::path& d) { fs::permissions(d / "301.dat", fs::perms(0604)); return ""; }, nullptr,
         [&](const fs::path& d) -> std::string {
             if (slurp(d / "301.dat") != fresh) return "not replaced";
             return owner_of(d / "301.dat").mode == 0604 ? "" : "the mode changed";
         }},
        {"a link written through to its target",
         [&](const fs::path& d) {
             fs::create_directory(d / "synced");
             fs::rename(d / "301.dat", d / "synced" / "list.dat");
             fs::create_symlink("synced/list.dat", d / "301.dat");
             return "";
         },
         nullptr,
         [&](const fs::path& d) -> std::string {
             if (!fs::is_symlink(d / "301.dat")) return "the link is gone";
             if (fs::read_symlink(d / "301.dat") != "synced/list.dat") return "the link changed";
             if (slurp(d / "synced" / "list.dat") != fresh) return "the target was not written";
             if (listing(d) != std::set<std::string>{"301.dat", "synced"}) return "something was left beside the link";
             return listing(d / "synced") == std::set<std::string>{"list.dat"} ? "" : "something was left beside the target";
         }},
        {"a loop of links",
         [](const fs::path& d) {
             fs::remove(d / "301.dat");
             fs::create_symlink("302.dat", d / "301.dat");
             fs::create_symlink("301.dat", d / "302.dat");
             return "";
         },
         "Path/File access error",
         [](const fs::path& d) {
             return fs::is_symlink(d / "301.dat") && listing(d) == std::set<std::string>{"301.dat", "302.dat"}
                        ? ""
                        : "the links changed";
         }},
        {"an append-only folder",
         [](const fs::path& d) {
#ifdef FS_APPEND_FL
             return set_flags(d, FS_APPEND_FL) ? "" : "skip: cannot make a folder append-only";
#else
             static_cast<void>(d);
             return "skip: no append-only folders";
#endif
         },
         "Permission denied",
         [&](const fs::path& d) {
             set_flags(d, 0);
             return unchanged(d);
         }},
    };
    for (const Replace& c : cases) {
        // Given the old file and the case, in a child process of its own
        fs::remove_all(dir);
        fs::create_directory(dir);
        spill(dir / "301.dat", old);
        const std::optional<std::string> reported = testing::in_child([&] {
            std::string wrong = c.make(dir);
            if (wrong.empty()) {
                // When the file is written anew
                const auto [status, err] = outcome([&] { save("301.dat", {"new"}); });
                if (c.report == nullptr && status != -1) wrong += "refused: " + err;
                if (c.report != nullptr && (status != 1 || err.find("301.dat: " + std::string(c.report)) == std::string::npos)) {
                    wrong += "status " + std::to_string(status) + ", stderr '" + err + "'; ";
                }
                wrong += c.check(dir);
            }
            return wrong;
        });
        const std::string wrong = reported.value_or("the child died");
        set_flags(dir, 0);

        // Then the report or the new file is as the case says, and nothing is left
        if (wrong.rfind("skip:", 0) == 0) {
            std::printf("[ SKIPPED  ] %s: %s\n", c.what, wrong.c_str());
            continue;
        }
        EXPECT_EQ(wrong, "") << c.what;
    }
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
