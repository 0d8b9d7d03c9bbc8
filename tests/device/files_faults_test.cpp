// File channels under faults: items too long to hold, whole-file writes
// that the system refuses (file too large, disk full, no room for a new file,
// a folder that cannot be written, a read-only file system, a folder in place
// of the file), and saves killed at every one of their steps. A refused write
// ends in the fatal report with the system's message, keeps the old file
// byte for byte and leaves no temporary file or journal; a killed one leaves
// the old or the new file, and the next start clears the rest.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "device_test_support.hpp"
#include "files_test_support.hpp"

namespace zelko {
namespace {

namespace fs = std::filesystem;

using testing::become;
using testing::give_to_player;
using testing::listing;
using testing::on_screen;
using testing::run_status;
using testing::slurp;
using testing::spill;
using testing::state_of;
using testing::Who;
using testing::with_stderr;

struct KillCase;

class FilesFaults : public testing::FolderTest {
protected:
    void kill_at_every_step(const std::vector<KillCase>& cases);
};

// --- items too long to hold -------------------------------------------------

TEST_F(FilesFaults, AnItemBeyond32767BytesIsALineBufferOverflow) {
    const std::string longest(32767, 'x');
    struct Case {
        const char* what;
        std::string bytes;
        bool number;
        bool overflows;
    };
    const Case cases[] = {
        {"longest text", longest + "\r\n", false, false},
        {"longest quoted text", "\"" + longest + "\"\r\n", false, false},
        {"longest number", std::string(32766, '0') + "7\r\n", true, false},
        {"text one byte longer", longest + "y\r\n", false, true},
        {"quoted text one byte longer", "\"" + longest + "y\"\r\n", false, true},
        {"number one byte longer", std::string(32767, '0') + "7\r\n", true, true},
        {"ten megabytes without a line end", std::string(10'000'000, 'z'), false, true},
        // What one read takes, blanks before the item and junk after a closing
        // quote included, is the item's room and its two quotes.
        {"blanks filling the room before an item", std::string(longest.size(), ' ') + "ok\r\n", false, false},
        {"junk filling the room after a closing quote", "\"ok\"" + std::string(longest.size() - 2, 'j') + "\r\n",
         false, false},
        {"one blank more", std::string(longest.size() + 1, ' ') + "ok\r\n", false, true},
        {"ten megabytes of blanks before an item", std::string(10'000'000, ' ') + "ok\r\n", false, true},
        {"ten megabytes after a closing quote", "\"ok\"" + std::string(10'000'000, 'j') + "\r\n", false, true},
        {"ten megabytes of blanks before a number", std::string(10'000'000, ' ') + "7\r\n", true, true},
    };
    for (const Case& c : cases) {
        // Given a file holding the item
        spill(dir / "long.dat", c.bytes);
        device::install(host);
        setmode(13);

        // When it is read
        std::string text;
        float number = 0;
        const auto [status, err] = with_stderr([&] {
            openread((dir / "long.dat").string(), 1);
            if (c.number) {
                number = readnumber(1);
            } else {
                text = readtext(1);
            }
            closefile(1);
        });

        // Then it reads whole, or the run ends with the overflow report
        if (c.overflows) {
            EXPECT_EQ(status, 1) << c.what;
            EXPECT_NE(err.find("long.dat: Line buffer overflow"), std::string::npos) << c.what << ": " << err;
            EXPECT_TRUE(on_screen("Line buffer overflow")) << c.what;
        } else {
            EXPECT_EQ(status, -1) << c.what << ": " << err;
            if (c.number) {
                EXPECT_EQ(number, 7.0f) << c.what;
            } else if (c.bytes[0] == 'x' || c.bytes[1] == 'x') {
                EXPECT_EQ(text, longest) << c.what;
            } else {
                EXPECT_EQ(text, "ok") << c.what;
            }
        }
    }
}

// --- writes the system refuses ---------------------------------------------

// A private mount namespace for this (child) process, so that mounts vanish
// with it; "" when it could be had.
std::string private_mounts() {
    if (::unshare(CLONE_NEWNS) != 0) {
        // Without the right to mount, a user namespace may still give it.
        const uid_t uid = ::getuid();
        const gid_t gid = ::getgid();
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
            return std::string("cannot have a mount namespace of its own (nor a user namespace, as a user): ") +
                   std::strerror(errno);
        }
        spill("/proc/self/setgroups", "deny");
        spill("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1");
        spill("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1");
    }
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        return std::string("cannot make the mounts private: ") + std::strerror(errno);
    }
    return "";
}

std::string mount_tmpfs(const fs::path& dir, const std::string& options) {
    if (const std::string why = private_mounts(); !why.empty()) return why;
    if (::mount("zelko", dir.c_str(), "tmpfs", 0, options.c_str()) != 0) {
        return std::string("cannot mount a tmpfs: ") + std::strerror(errno);
    }
    return "";
}

// Fills the file system of `dir` up to the last byte.
void fill_up(const fs::path& dir) {
    std::FILE* filler = std::fopen((dir / "filler").c_str(), "wb");
    if (filler == nullptr) return;
    std::setvbuf(filler, nullptr, _IONBF, 0);
    const std::string block(4096, 'f');
    while (std::fwrite(block.data(), 1, block.size(), filler) == block.size()) {
    }
    while (std::fputc('f', filler) != EOF) {
    }
    std::fclose(filler);
}

struct WriteFault {
    const char* what;
    // Sets up the fault in `dir`, in a child process of its own; "" when it
    // is in place, what this machine could not make otherwise.
    std::function<std::string(const fs::path& dir)> make;
    const char* message;  // the system's message in the report
};

// Writes `fresh` over `name` and reports, as text, what is wrong: an empty
// string when the run ended in the fatal report with `message`, the old
// bytes are kept and the folder holds nothing new.
std::string refused_save(const fs::path& dir, const std::string& name, const std::string& fresh,
                         const std::string& old, const std::set<std::string>& before, const std::string& message) {
    std::string wrong;
    const auto [status, err] = with_stderr([&] {
        openwrite((dir / name).string(), 1);
        writetext(1, fresh);
        closefile(1);
    });
    if (status != 1) wrong += "status " + std::to_string(status) + "; ";
    if (err.find(name + ": " + message) == std::string::npos) wrong += "stderr '" + err + "'; ";
    if (!on_screen(message)) wrong += "no '" + message + "' on the screen; ";
    if (fs::is_regular_file(dir / name) && slurp(dir / name) != old) wrong += "the old file changed; ";
    if (listing(dir) != before) {
        wrong += "the folder holds:";
        for (const std::string& n : listing(dir)) wrong += " " + n;
    }
    return wrong;
}

TEST_F(FilesFaults, EveryRefusedWriteEndsInTheReportAndKeepsTheOldFile) {
    const std::string old = "p\x84\x84ll\x84\r\n 301 \r\npoissa\r\npoissa\r\n";
    const std::string fresh(200, 'n');
    const WriteFault faults[] = {
        {"file size limit",
         [](const fs::path&) {
             std::signal(SIGXFSZ, SIG_IGN);
             const rlimit limit{100, 100};
             return setrlimit(RLIMIT_FSIZE, &limit) == 0 ? "" : "cannot set a file size limit";
         },
         "File too large"},
        {"file size limit, in place (a hard-linked file): the old bytes go back at once",
         [](const fs::path& d) {
             fs::create_hard_link(d / "asetus.dat", d / "copy.dat");
             std::signal(SIGXFSZ, SIG_IGN);
             const rlimit limit{100, 100};
             return setrlimit(RLIMIT_FSIZE, &limit) == 0 ? "" : "cannot set a file size limit";
         },
         "File too large"},
        {"disk full",
         [&](const fs::path& d) {
             std::string why = mount_tmpfs(d, "size=64k");
             if (why.empty()) {
                 spill(d / "asetus.dat", old);
                 fill_up(d);
             }
             return why;
         },
         "Disk full"},
        {"disk full, in place (a hard-linked file): no room for the journal",
         [&](const fs::path& d) {
             std::string why = mount_tmpfs(d, "size=64k");
             if (why.empty()) {
                 spill(d / "asetus.dat", old);
                 fs::create_hard_link(d / "asetus.dat", d / "copy.dat");
                 fill_up(d);
             }
             return why;
         },
         "Disk full"},
        {"no room for a new file",
         [&](const fs::path& d) {
             std::string why = mount_tmpfs(d, "size=1m,nr_inodes=2");
             if (why.empty()) spill(d / "asetus.dat", old);
             return why;
         },
         "Disk full"},
        {"neither the folder nor the file writable",
         [](const fs::path& d) {
             if (::geteuid() != 0) {
                 // By their modes, both: a file the player may write is
                 // written in place, folder or not.
                 fs::permissions(d / "asetus.dat", fs::perms(0444));
                 fs::permissions(d, fs::perms(0555));
                 return std::string();
             }
             // Root writes anywhere; nobody, in root's folder, does not.
             return ::setgroups(0, nullptr) == 0 && ::setgid(65534) == 0 && ::setuid(65534) == 0
                        ? std::string()
                        : std::string("cannot become nobody: ") + std::strerror(errno);
         },
         "Permission denied"},
        {"read-only file system",
         [](const fs::path& d) {
             if (const std::string why = private_mounts(); !why.empty()) return why;
             if (::mount(d.c_str(), d.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
                 ::mount(nullptr, d.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) {
                 return std::string("cannot mount the folder read-only: ") + std::strerror(errno);
             }
             return std::string();
         },
         "Permission denied"},
    };
    for (const WriteFault& fault : faults) {
        // Given the old settings file and the fault, in a child process
        fs::remove_all(dir);
        fs::create_directory(dir);
        spill(dir / "asetus.dat", old);
        const std::optional<std::string> reported = testing::in_child([&] {
            std::string wrong = fault.make(dir);
            if (wrong.empty()) {
                device::install(host);
                setmode(13);
                // When the file is written anew
                wrong = refused_save(dir, "asetus.dat", fresh, old, listing(dir), fault.message);
                if (wrong.empty() && slurp(dir / "asetus.dat") != old) wrong = "the old file is gone";
                if (wrong.empty() && fs::exists(dir / "copy.dat") && slurp(dir / "copy.dat") != old) {
                    wrong = "the file's other name shows other bytes";
                }
            }
            return wrong;
        });
        const std::string wrong = reported.value_or("the child died");

        // Then the report shows the system's message, the old file is kept
        // and no temporary file is left
        EXPECT_EQ(wrong, "") << fault.what;
        fs::permissions(dir, fs::perms::owner_all);
        EXPECT_EQ(slurp(dir / "asetus.dat"), old) << fault.what;
    }
}

TEST_F(FilesFaults, AFolderPutInPlaceOfTheFileWhileWritingStaysAndNothingIsLeft) {
    // Given a file opened for writing that a folder replaces before the close
    spill(dir / "301.dat", "old\r\n");
    const auto [status, err] = with_stderr([&] {
        openwrite((dir / "301.dat").string(), 1);
        writetext(1, "new");
        fs::remove(dir / "301.dat");
        fs::create_directory(dir / "301.dat");
        spill(dir / "301.dat" / "inside", "kept");
        // When the file is closed
        closefile(1);
    });

    // Then the run ends in the report, and the folder is as it was, alone
    EXPECT_EQ(status, 1);
    EXPECT_NE(err.find("301.dat: Path/File access error"), std::string::npos) << err;
    EXPECT_TRUE(fs::is_directory(dir / "301.dat"));
    EXPECT_EQ(slurp(dir / "301.dat" / "inside"), "kept");
    EXPECT_EQ(listing(dir), std::set<std::string>{"301.dat"});
}

// --- kills at every step ----------------------------------------------------

// A child process traced from the parent: killed (SIGKILL) as it enters its
// system call number `kill_at`, or, with 0, left to run to its end.
struct Traced {
    int calls = -1;  // the system calls `body` entered; -1 when it could not be traced
    bool completed = false;  // ran to its end, and `body` gave true
};

Traced run_killed_at(Who who, const std::function<bool()>& body, int kill_at) {
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child < 0) return {};
    if (child == 0) {
        if (!become(who).empty() || ::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) ::_exit(2);
        ::raise(SIGSTOP);
        ::_exit(body() ? 0 : 1);
    }
    Traced traced;
    int wstatus = 0;
    if (::waitpid(child, &wstatus, 0) != child || !WIFSTOPPED(wstatus)) return traced;
    ::ptrace(PTRACE_SETOPTIONS, child, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL);
    int calls = 0;
    bool entering = true;
    long deliver = 0;  // a signal of the child's own, passed on
    while (::ptrace(PTRACE_SYSCALL, child, nullptr, reinterpret_cast<void*>(deliver)) == 0 &&
           ::waitpid(child, &wstatus, 0) == child) {
        deliver = 0;
        if (WIFEXITED(wstatus) || WIFSIGNALED(wstatus)) {
            traced.calls = calls;
            traced.completed = WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0;
            return traced;
        }
        if (WSTOPSIG(wstatus) != (SIGTRAP | 0x80)) {
            deliver = WSTOPSIG(wstatus);
        } else if (entering && ++calls == kill_at) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &wstatus, 0);
            traced.calls = calls;
            return traced;
        } else {
            entering = !entering;
        }
    }
    ::kill(child, SIGKILL);
    ::waitpid(child, &wstatus, 0);
    return traced;
}

struct KillCase {
    const char* what;
    // Sets the case up in `dir`, which holds the player's 301.dat; "" when
    // in place, what this machine could not make otherwise.
    std::function<std::string(const fs::path& dir)> make;
    Who saver;
    std::vector<Who> next_starts;  // who plays next, in turn (the next start is the first's)
    bool in_place;              // whether the save writes the file where it is
    std::string before, after;  // state_of(dir) before and after the save
};

// What the kill cases' states look like: the line with BYTES the old content
// ("before") or "new" ("after").
std::pair<std::string, std::string> states(const std::string& line) {
    std::string before = line, after = line;
    for (std::size_t at; (at = before.find("BYTES")) != std::string::npos;) before.replace(at, 5, "old content\\r\\n");
    for (std::size_t at; (at = after.find("BYTES")) != std::string::npos;) after.replace(at, 5, "new\\r\\n");
    return std::pair{before, after};
}

// Kills each case's save as it enters each of its system calls in turn, and
// checks the next start after each.
void FilesFaults::kill_at_every_step(const std::vector<KillCase>& cases) {
    const std::string old = "old content\r\n";
    auto set_up = [&](const KillCase& c) {
        testing::open_again(dir);
        fs::remove_all(dir);
        fs::create_directory(dir);
        spill(dir / "301.dat", old);
        fs::permissions(dir / "301.dat", fs::perms(0644));
        give_to_player(dir);
        give_to_player(dir / "301.dat");
        return c.make(dir);
    };
    const std::function<bool()> save = [&] {
        device::install(host);
        setmode(13);
        return run_status([&] {
            openwrite(path("301.dat"), 1);
            writetext(1, "new");
            closefile(1);
        }) == -1;
    };
    int kills = 0, in_place = 0, left_a_journal_or_temporary = 0, damaged = 0;
    for (const KillCase& c : cases) {
        // Given the case, and how many system calls its whole save makes
        if (const std::string why = set_up(c); !why.empty()) {
            ADD_FAILURE() << c.what << ": " << why;
            continue;
        }
        ASSERT_EQ(state_of(dir), c.before) << c.what;
        const Traced whole = run_killed_at(c.saver, save, 0);
        ASSERT_TRUE(whole.completed) << c.what << ": "
                                     << (whole.calls < 0 ? "the saver could not start traced (its user, or ptrace, refused)"
                                                         : "the save did not run through");
        ASSERT_EQ(state_of(dir), c.after) << c.what;

        for (int step = 1; step <= whole.calls; ++step) {
            // When the save is killed as it enters its system call number `step`
            set_up(c);
            run_killed_at(c.saver, save, step);
            ++kills;
            if (c.in_place) ++in_place;
            const std::string killed = state_of(dir);
            if (killed != c.before && killed != c.after) ++left_a_journal_or_temporary;

            // Then the next start, once it has opened the file, finds the old
            // or the new file, exactly as it was or as the save made it. In
            // the shared folder the file's owner plays next, and puts back
            // what the other player's save left half-done; that player's own
            // temporary files go when they play again.
            for (const Who who : c.next_starts) {
                const std::optional<std::string> next = testing::in_child([&] {
                    if (const std::string why = become(who); !why.empty()) return why;
                    device::install(host);
                    setmode(13);
                    const auto [status, err] = with_stderr([&] {  // a new file killed before its rename is not found
                        openread(path("301.dat"), 1);
                        readtext(1);
                    });
                    return err.find("Journal") == std::string::npos ? std::string() : err;
                });
                EXPECT_EQ(next.value_or("the child died"), "") << c.what << ", step " << step;
            }
            const std::string found = state_of(dir);
            if (found != c.before && found != c.after) {
                ++damaged;
                ADD_FAILURE() << c.what << ", killed at system call " << step << " of " << whole.calls
                              << ": after the kill\n" << killed << "after the next start\n" << found;
            }
        }
    }
    std::printf("kills at every step of a save: %d (%d of them of saves in place), leaving a journal or a temporary "
                "file: %d, damaged or left after the next start: %d\n",
                kills, in_place, left_a_journal_or_temporary, damaged);
    EXPECT_EQ(damaged, 0);
}

TEST_F(FilesFaults, AKillAtAnyStepOfASaveLeavesTheOldOrTheNewFileAndTheNextStartClearsTheRest) {
    const auto [acl_before, acl_after] = states(
        "301.dat 'BYTES' 0660 player:player links 1 acl u::rw-,u:nobody:rw-,g::r--,m::rw-,o::--- "
        "user.origin='kotona'\n");
    const auto [link_before, link_after] = states(
        "301.dat -> synced/list.dat\nsynced/ 0755 player:player\nsynced/list.dat 'BYTES' 0644 player:player links 1\n");
    const auto [hard_before, hard_after] =
        states("301.dat 'BYTES' 0644 player:player links 2\nbackup.dat 'BYTES' 0644 player:player links 2\n");
    const auto [closed_before, closed_after] = states("301.dat 'BYTES' 0666 player:player links 1\n");
    const auto [plain_before, plain_after] = states("301.dat 'BYTES' 0644 player:player links 1\n");
    kill_at_every_step({
        {"a file with an ACL and an attribute, renamed into place", testing::with_acl_and_attribute, Who::player,
         {Who::player}, false, acl_before, acl_after},
        {"a link into another folder, its target renamed into place", testing::linked_into_another_folder,
         Who::player, {Who::player}, false, link_before, link_after},
        {"a hard-linked file, in place behind a journal file", testing::hard_linked, Who::player, {Who::player}, true,
         hard_before, hard_after},
        {"a 666 file in a folder the player may not write (0555), in place behind a journal attribute",
         testing::in_a_folder_the_player_may_not_write_666, Who::player, {Who::player}, true, closed_before,
         closed_after},
        {"a new file", [](const fs::path& d) { return fs::remove(d / "301.dat") ? "" : "no file to remove"; },
         Who::player, {Who::player}, false, "", plain_after},
    });
}

TEST_F(FilesFaults, AKillAtAnyStepOfASaveOfAnotherUsersFileLeavesTheOldOrTheNewFile) {
    ZELKO_NEEDS_ROOT("root's file, and the other player's save in a shared folder");
    const auto [root_before, root_after] = states("301.dat 'BYTES' 0666 root:root links 1\n");
    const auto [shared_before, shared_after] = states("301.dat 'BYTES' 0664 player:family links 1\n");
    kill_at_every_step({
        {"a 666 file in a root-owned folder, in place behind a journal attribute", testing::in_a_root_owned_folder_666,
         Who::player, {Who::player}, true, root_before, root_after},
        {"the other player's file in a group-shared folder, in place", testing::in_a_group_shared_folder,
         Who::other_player, {Who::player, Who::other_player}, true, shared_before, shared_after},
    });
}

}  // namespace
}  // namespace zelko
