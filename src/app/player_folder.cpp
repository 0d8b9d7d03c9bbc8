// The player's folder: made when missing, filled only where it lacks a file.
// Each copy goes to a temporary file in the folder first, named and made as a
// save's (so that the next start removes one that a kill left), and is then
// linked into place, which fails rather than replaces when the name is taken:
// a player's file is never overwritten, even one made at the same moment.
#include "app/player_folder.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <system_error>

extern char** environ;

namespace zelko::app {

namespace fs = std::filesystem;

fs::path player_folder(const char* xdg_data_home, const char* home) {
    if (xdg_data_home != nullptr && xdg_data_home[0] == '/') return fs::path(xdg_data_home) / "zelko";
    if (home != nullptr && home[0] == '/') return fs::path(home) / ".local" / "share" / "zelko";
    return {};
}

std::string passwd_home() {
    const passwd* entry = ::getpwuid(::getuid());
    return entry != nullptr && entry->pw_dir != nullptr ? entry->pw_dir : "";
}

std::optional<fs::path> pictures_answer(std::string_view printed, const fs::path& home) {
    if (!printed.empty() && printed.back() == '\n') printed.remove_suffix(1);
    if (printed.empty() || printed.front() != '/') return std::nullopt;
    if (std::any_of(printed.begin(), printed.end(),
                    [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; })) {
        return std::nullopt;
    }
    auto bare = [](const fs::path& path) {
        std::string text = path.lexically_normal().string();
        while (text.size() > 1 && text.back() == '/') text.pop_back();
        return text;
    };
    const std::string folder = bare(fs::path(printed));
    if (!home.empty() && folder == bare(home)) return std::nullopt;
    return fs::path(folder);
}

namespace {

// What `xdg-user-dir PICTURES` prints (at most a few kilobytes), when it
// runs and ends well within two seconds with status 0; empty otherwise.
std::string ask_xdg_user_dir() {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    char name[] = "xdg-user-dir";
    char which[] = "PICTURES";
    char* argv[] = {name, which, nullptr};
    pid_t pid = -1;
    const int spawned = ::posix_spawnp(&pid, name, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (spawned != 0) {
        ::close(out[0]);
        return {};
    }
    std::string printed;
    bool whole = false;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd p{out[0], POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) break;
        char buffer[1024];
        const ssize_t got = ::read(out[0], buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            whole = got == 0;
            break;
        }
        printed.append(buffer, static_cast<std::size_t>(got));
        if (printed.size() > 4096) break;
    }
    ::close(out[0]);
    if (!whole) ::kill(pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!whole || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return {};
    return printed;
}

}  // namespace

fs::path pictures_folder(const fs::path& home) {
    if (home.empty()) return {};
    if (const auto answer = pictures_answer(ask_xdg_user_dir(), home)) return *answer;
    return home / "Pictures";
}

std::vector<fs::path> delivered_candidates(const fs::path& executable_dir, const std::string& relative_data_dir,
                                           const fs::path& installed_data_dir) {
    std::vector<fs::path> candidates;
    if (!executable_dir.empty()) {
        candidates.push_back(executable_dir / "data");
        if (!relative_data_dir.empty()) candidates.push_back((executable_dir / relative_data_dir).lexically_normal());
    }
    if (!installed_data_dir.empty()) candidates.push_back(installed_data_dir);
    return candidates;
}

std::optional<fs::path> find_delivered(const std::vector<fs::path>& candidates) {
    for (const fs::path& dir : candidates) {
        bool all = true;
        for (const char* name : delivered_names) {
            std::error_code error;
            if (!fs::is_regular_file(dir / name, error)) {
                all = false;
                break;
            }
        }
        if (all) return dir;
    }
    return std::nullopt;
}

fs::path executable_dir() {
    std::error_code error;
    const fs::path self = fs::read_symlink("/proc/self/exe", error);
    if (error) return {};
    return self.parent_path();
}

namespace {

std::string describe(const fs::path& path, int error) {
    return path.string() + ": " + std::strerror(error);
}

// Everything this call made, undone in reverse order when a later step fails.
struct Undo {
    std::vector<fs::path> files;
    std::vector<fs::path> dirs;  // outermost first
    bool keep = false;
    ~Undo() {
        if (keep) return;
        for (auto f = files.rbegin(); f != files.rend(); ++f) ::unlink(f->c_str());
        for (auto d = dirs.rbegin(); d != dirs.rend(); ++d) ::rmdir(d->c_str());
    }
};

// Makes `folder` and each missing parent, mode 0700; remembers what it made.
bool make_folders(const fs::path& folder, Undo& undo, std::string& message) {
    std::vector<fs::path> missing;
    for (fs::path p = folder; !p.empty(); p = p.parent_path()) {
        struct stat st {};
        if (::stat(p.c_str(), &st) == 0) {
            if (!S_ISDIR(st.st_mode)) {
                message = p.string() + " is not a folder";
                return false;
            }
            break;
        }
        // Under a file the walk goes on up, to name the file in the way.
        if (errno != ENOENT && errno != ENOTDIR) {
            message = describe(p, errno);
            return false;
        }
        missing.push_back(p);
        if (p == p.parent_path()) break;
    }
    for (auto p = missing.rbegin(); p != missing.rend(); ++p) {
        if (::mkdir(p->c_str(), 0700) != 0) {
            if (errno == EEXIST) continue;  // made meanwhile by someone else: theirs
            message = "cannot make " + describe(*p, errno);
            return false;
        }
        undo.dirs.push_back(*p);
    }
    return true;
}

bool stopping(const volatile std::sig_atomic_t* stop) { return stop != nullptr && *stop != 0; }

// Copies `from` to a new `to`; false with a message when that cannot be done
// or `to` exists already (`taken` then says so, and nothing is an error), or
// when `stop` is seen set (nothing is an error either).
bool copy_new(const fs::path& from, const fs::path& to, bool& taken, std::string& message,
              const volatile std::sig_atomic_t* stop) {
    taken = false;
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        message = "cannot read " + describe(from, errno);
        return false;
    }
    std::string temp;
    const int out = create_temporary(to.string(), temp, 0666);
    if (out < 0) {
        message = "cannot write in " + describe(to.parent_path(), errno);
        ::close(in);
        return false;
    }
    bool ok = true;
    int error = 0;
    char buffer[8192];
    while (ok && !stopping(stop)) {
        const ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            ok = false;
            error = errno;
            break;
        }
        for (ssize_t done = 0; ok && done < n;) {
            const ssize_t w = ::write(out, buffer + done, static_cast<std::size_t>(n - done));
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) {
                ok = false;
                error = w < 0 ? errno : EIO;
            } else {
                done += w;
            }
        }
    }
    if (ok && ::fsync(out) != 0) {
        ok = false;
        error = errno;
    }
    if (::close(out) != 0 && ok && errno != EINTR) {
        ok = false;
        error = errno;
    }
    ::close(in);
    const bool stopped = stopping(stop);
    if (ok && !stopped && ::link(temp.c_str(), to.c_str()) != 0) {
        if (errno == EEXIST) {
            taken = true;
        } else {
            ok = false;
            error = errno;
        }
    }
    ::unlink(temp.c_str());
    if (!ok) message = "cannot write " + describe(to, error);
    return ok && !taken && !stopped;
}

}  // namespace

PrepareResult prepare_player_folder(const fs::path& folder, const std::optional<fs::path>& delivered,
                                    const volatile std::sig_atomic_t* stop) {
    PrepareResult result;
    std::vector<std::string> missing;
    for (const char* name : delivered_names) {
        struct stat st {};
        // Anything under the name, a link included, is the player's.
        if (::lstat((folder / name).c_str(), &st) == 0) continue;
        if (errno != ENOENT && errno != ENOTDIR) {
            result.message = describe(folder / name, errno);
            return result;
        }
        missing.push_back(name);
    }
    if (missing.empty()) {
        result.ok = true;
        return result;
    }
    if (!delivered) {
        result.message = "cannot find the game's delivered files (" + missing.front() + " ...) to copy into " +
                         folder.string();
        return result;
    }

    Undo undo;
    auto stopped = [&] {
        result.copied.clear();
        result.stopped = true;
        return result;
    };
    if (stopping(stop)) return stopped();
    if (!make_folders(folder, undo, result.message)) return result;
    for (const std::string& name : missing) {
        bool taken = false;
        if (copy_new(*delivered / name, folder / name, taken, result.message, stop)) {
            undo.files.push_back(folder / name);
            result.copied.push_back(name);
        } else if (stopping(stop)) {
            return stopped();
        } else if (!taken) {
            result.copied.clear();
            return result;
        }
    }
    if (stopping(stop)) return stopped();
    // The new names are on disk once the folder itself is.
    if (const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    undo.keep = true;
    result.ok = true;
    return result;
}

}  // namespace zelko::app
