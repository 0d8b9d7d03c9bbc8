// Small helpers for the file tests: a scratch folder for each test, a file's
// bytes in and out, a folder's names and the whole state of its files, ACLs
// written and read, a text looked for on the screen, a failing body's status
// with what it wrote to standard error, and child processes that run as
// another user.
#pragma once

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "device/machine.hpp"
#include "device_test_support.hpp"

namespace zelko::testing {

inline std::string slurp(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void spill(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

inline std::set<std::string> listing(const std::filesystem::path& dir) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) names.insert(entry.path().filename().string());
    return names;
}

// --- who plays -------------------------------------------------------------

// The users of the set-ups. Run as root (as CI does), each test plays as the
// player, or as another user where its set-up says so; run as anyone else it
// plays as that user, who then counts as the player. The cases that need a
// second user are tests of their own, skipped (saying so) without root; for
// the player alone the same faults come from modes (a folder or a file the
// player may not write).
enum class Who { player, other_player, nobody, root };
constexpr uid_t player_uid = 60001;
constexpr uid_t other_player_uid = 60002;
constexpr gid_t family_gid = 60000;  // a group both players are in
constexpr uid_t nobody_uid = 65534;

inline bool running_as_root() { return ::geteuid() == 0; }

// The name a test uses for `id`, a user or a group.
inline std::string id_name(unsigned id) {
    static const std::map<unsigned, std::string> names = {
        {0, "root"}, {player_uid, "player"}, {other_player_uid, "other"}, {family_gid, "family"}, {nobody_uid, "nobody"},
    };
    if (!running_as_root() && (id == ::getuid() || id == ::getgid())) return "player";
    const auto it = names.find(id);
    return it != names.end() ? it->second : std::to_string(id);
}

inline unsigned id_of(const std::string& name) {
    for (const unsigned id :
         {0u, unsigned(player_uid), unsigned(other_player_uid), unsigned(family_gid), unsigned(nobody_uid)}) {
        if (id_name(id) == name) return id;
    }
    return static_cast<unsigned>(std::stoul(name));
}

// Becomes `who` for the rest of this (child) process: "" when done, what
// went wrong otherwise. Both players are in the family group.
inline std::string become(Who who) {
    if (!running_as_root()) return who == Who::player ? "" : "cannot play as another user without root";
    uid_t uid = 0;
    std::vector<gid_t> groups;
    switch (who) {
    case Who::root: return "";
    case Who::player: uid = player_uid; groups = {family_gid}; break;
    case Who::other_player: uid = other_player_uid; groups = {family_gid}; break;
    case Who::nobody: uid = nobody_uid; break;
    }
    const gid_t gid = uid;
    if (::setgroups(groups.size(), groups.data()) != 0 || ::setresgid(gid, gid, gid) != 0 ||
        ::setresuid(uid, uid, uid) != 0) {
        return "cannot become user " + std::to_string(uid) + ": " + std::strerror(errno);
    }
    return "";
}

// Gives `path` to the player (root only; anyone else is the player already).
inline void give_to_player(const std::filesystem::path& path) {
    if (!running_as_root()) return;
    if (::lchown(path.c_str(), player_uid, player_uid) != 0) ADD_FAILURE() << "cannot give " << path << " to the player";
}

// --- ACLs as text ("u::rw-,u:other:rw-,g::r--,m::rw-,o::---") ---------------

struct AclTag {
    char letter;
    std::uint16_t tag;
    bool named;
};
inline constexpr AclTag acl_tags[] = {{'u', 0x01, false}, {'u', 0x02, true}, {'g', 0x04, false},
                                      {'g', 0x08, true},  {'m', 0x10, false}, {'o', 0x20, false}};

// The bytes of system.posix_acl_access for `text`, whose entries come in the
// kernel's order (owner, named users, group, named groups, mask, others).
inline std::string acl_bytes(const std::string& text) {
    auto put = [](std::string& out, std::uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
    };
    std::string out;
    put(out, 2, 4);  // the version
    std::istringstream entries(text);
    for (std::string entry; std::getline(entries, entry, ',');) {
        const std::size_t second = entry.find(':', 2);
        const std::string who = entry.substr(2, second - 2);
        const std::string rights = entry.substr(second + 1);
        std::uint16_t tag = 0;
        for (const AclTag& t : acl_tags) {
            if (t.letter == entry[0] && t.named == !who.empty()) tag = t.tag;
        }
        put(out, tag, 2);
        put(out, (rights[0] == 'r' ? 4u : 0u) | (rights[1] == 'w' ? 2u : 0u) | (rights[2] == 'x' ? 1u : 0u), 2);
        put(out, who.empty() ? 0xFFFFFFFFu : id_of(who), 4);
    }
    return out;
}

inline std::string acl_text(const std::string& bytes) {
    auto get = [&](std::size_t at, int size) {
        std::uint32_t value = 0;
        for (int i = size - 1; i >= 0; --i) {
            value = (value << 8) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
        }
        return value;
    };
    std::string text;
    for (std::size_t at = 4; at + 8 <= bytes.size(); at += 8) {
        const auto tag = get(at, 2);
        const auto perm = get(at + 2, 2);
        char letter = '?';
        bool named = false;
        for (const AclTag& t : acl_tags) {
            if (t.tag == tag) {
                letter = t.letter;
                named = t.named;
            }
        }
        if (!text.empty()) text += ',';
        text += std::string(1, letter) + ":" + (named ? id_name(get(at + 4, 4)) : "") + ":" + ((perm & 4) ? "r" : "-") +
                ((perm & 2) ? "w" : "-") + ((perm & 1) ? "x" : "-");
    }
    return text;
}

inline bool set_acl(const std::filesystem::path& path, const std::string& text) {
    const std::string bytes = acl_bytes(text);
    return ::setxattr(path.c_str(), "system.posix_acl_access", bytes.data(), bytes.size(), 0) == 0;
}

// The start of a test whose cases need a second user, which only root can
// give files to or become: skipped without root, saying why.
#define ZELKO_NEEDS_ROOT(why) \
    if (!::zelko::testing::running_as_root()) GTEST_SKIP() << "needs root (to be or make another user): " << (why)

// --- set-ups of the player's 301.dat (in `dir`) that several tables share ---
// Each gives "" when made, and what it could not make otherwise (a failure
// of the test: the machine lacks what the case needs).

inline std::string with_acl_and_attribute(const std::filesystem::path& dir) {
    const std::filesystem::path file = dir / "301.dat";
    const bool made = set_acl(file, "u::rw-,u:" + id_name(nobody_uid) + ":rw-,g::r--,m::rw-,o::---") &&
                      ::setxattr(file.c_str(), "user.origin", "kotona", 6, 0) == 0;
    return made ? "" : "cannot set an ACL and a user attribute on " + file.string() + ": " + std::strerror(errno) +
                           " (the file system of the temporary folder lacks them)";
}

// 301.dat a link to synced/list.dat.
inline std::string linked_into_another_folder(const std::filesystem::path& dir) {
    std::filesystem::create_directory(dir / "synced");
    // Its mode set, not left to the umask: the cases name it.
    std::filesystem::permissions(dir / "synced", std::filesystem::perms(0755));
    give_to_player(dir / "synced");
    std::filesystem::rename(dir / "301.dat", dir / "synced" / "list.dat");
    std::filesystem::create_symlink("synced/list.dat", dir / "301.dat");
    give_to_player(dir / "301.dat");
    return "";
}

// A second name for it: backup.dat.
inline std::string hard_linked(const std::filesystem::path& dir) {
    std::filesystem::create_hard_link(dir / "301.dat", dir / "backup.dat");
    return "";
}

// What a set-up gives for `made`: "" or the system's reason for `what`.
inline std::string made_or(bool made, const std::string& what) {
    return made ? "" : "cannot make " + what + ": " + std::strerror(errno);
}

// Root's 0666 file in root's folder (0755); root only.
inline std::string in_a_root_owned_folder_666(const std::filesystem::path& dir) {
    return made_or(running_as_root() && ::chown(dir.c_str(), 0, 0) == 0 && ::chmod(dir.c_str(), 0755) == 0 &&
                       ::chown((dir / "301.dat").c_str(), 0, 0) == 0 && ::chmod((dir / "301.dat").c_str(), 0666) == 0,
                   "root's 666 file in root's folder");
}

// The player's 0666 file in their folder made 0555: what a folder of another
// user's is to the player, by its modes alone.
inline std::string in_a_folder_the_player_may_not_write_666(const std::filesystem::path& dir) {
    return made_or(::chmod((dir / "301.dat").c_str(), 0666) == 0 && ::chmod(dir.c_str(), 0555) == 0,
                   "a 666 file in a 555 folder");
}

// The player's 0664 file in a family folder (2775), for the other player;
// root only.
inline std::string in_a_group_shared_folder(const std::filesystem::path& dir) {
    return made_or(running_as_root() && ::chown(dir.c_str(), 0, family_gid) == 0 && ::chmod(dir.c_str(), 02775) == 0 &&
                       ::chown((dir / "301.dat").c_str(), player_uid, family_gid) == 0 &&
                       ::chmod((dir / "301.dat").c_str(), 0664) == 0,
                   "a group-shared folder");
}

// Lets the test's own user into `dir` again (after a case took the rights
// away), so that it can be read and removed.
inline void open_again(const std::filesystem::path& dir) {
    std::error_code ignored;
    std::filesystem::permissions(dir, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ignored);
}

// --- the state of a folder's files -----------------------------------------

// Each entry under `dir`, one line each in name order, folders followed by
// what they hold: "NAME 'BYTES' MODE OWNER:GROUP links N", then its ACL and
// its other extended attributes; "NAME -> TARGET" for a link, "NAME/ MODE
// OWNER:GROUP" for a folder. CR and LF show as \r and \n.
inline std::string state_of(const std::filesystem::path& dir, const std::string& prefix = "") {
    std::string out;
    for (const std::string& name : listing(dir)) {
        const std::filesystem::path path = dir / name;
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0) continue;
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
        const std::string owner = id_name(st.st_uid) + ":" + id_name(st.st_gid);
        if (S_ISLNK(st.st_mode)) {
            out += prefix + name + " -> " + std::filesystem::read_symlink(path).string() + "\n";
            continue;
        }
        if (S_ISDIR(st.st_mode)) {
            out += prefix + name + "/ " + mode + " " + owner + "\n" + state_of(path, prefix + name + "/");
            continue;
        }
        std::string bytes;
        for (const char c : slurp(path)) {
            bytes += c == '\r' ? std::string("\\r") : c == '\n' ? std::string("\\n") : std::string(1, c);
        }
        out += prefix + name + " '" + bytes + "' " + mode + " " + owner + " links " + std::to_string(st.st_nlink);
        char names[4096];
        const ssize_t size = ::llistxattr(path.c_str(), names, sizeof names);
        for (ssize_t at = 0; at < size; at += static_cast<ssize_t>(std::strlen(names + at)) + 1) {
            const std::string attribute = names + at;
            char value[4096];
            const ssize_t n = ::lgetxattr(path.c_str(), attribute.c_str(), value, sizeof value);
            const std::string bytes_of_it(value, static_cast<std::size_t>(std::max<ssize_t>(n, 0)));
            out += attribute == "system.posix_acl_access" ? " acl " + acl_text(bytes_of_it)
                                                         : " " + attribute + "='" + bytes_of_it + "'";
        }
        out += "\n";
    }
    return out;
}

inline bool on_screen(const std::string& text) {
    for (int row = 1; row <= device::text_rows(); ++row) {
        if (device::row_text(row).find(text) != std::string::npos) return true;
    }
    return false;
}

// The status of `body` and what it wrote to standard error.
inline std::pair<int, std::string> with_stderr(const std::function<void()>& body) {
    ::testing::internal::CaptureStderr();
    const int status = run_status(body);
    return {status, ::testing::internal::GetCapturedStderr()};
}

// A scratch folder of its own for each test, on a fresh machine in mode 13.
// The folder goes afterwards even when the test took its permissions away.
class FolderTest : public ::testing::Test, protected DeviceTest {
protected:
    std::filesystem::path dir;
    // The cases name the modes of the files the game makes (0666 less the
    // umask), so they run under umask 022 whatever the caller's; a case of
    // its own sets another.
    mode_t caller_umask_ = ::umask(022);
    FolderTest() {
        char tmpl[] = "/tmp/zelko-files-XXXXXX";
        dir = ::mkdtemp(tmpl);
        setmode(13);
    }
    ~FolderTest() override {
        std::error_code ignored;
        std::filesystem::permissions(dir, std::filesystem::perms::owner_all, ignored);
        std::filesystem::remove_all(dir, ignored);
        ::umask(caller_umask_);
    }
    std::string path(const std::string& name) const { return (dir / name).string(); }
    // The status of `body` on a fresh machine and what it wrote to standard error.
    std::pair<int, std::string> outcome(const std::function<void()>& body) {
        device::install(host);
        setmode(13);
        return with_stderr(body);
    }
};

// Runs `body` in a child process of its own (for set-ups that change the
// process: limits, mounts, users) and returns the text it gave back, or
// nothing when the child died.
inline std::optional<std::string> in_child(const std::function<std::string()>& body) {
    int report[2];
    if (::pipe(report) != 0) return std::nullopt;
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child < 0) return std::nullopt;
    if (child == 0) {
        ::close(report[0]);
        const std::string text = body();
        const ssize_t ignored = ::write(report[1], text.data(), text.size());
        static_cast<void>(ignored);
        ::_exit(0);
    }
    ::close(report[1]);
    std::string text;
    char buffer[512];
    for (ssize_t n; (n = ::read(report[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
    ::close(report[0]);
    int wstatus = 0;
    ::waitpid(child, &wstatus, 0);
    if (!WIFEXITED(wstatus) || WEXITSTATUS(wstatus) != 0) return std::nullopt;
    return text;
}

}  // namespace zelko::testing
