// Small helpers for the file tests: a file's bytes in and out, a folder's
// names, and a text looked for on the screen.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <iterator>
#include <set>
#include <string>

#include "device/machine.hpp"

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

inline bool on_screen(const std::string& text) {
    for (int row = 1; row <= device::text_rows(); ++row) {
        if (device::row_text(row).find(text) != std::string::npos) return true;
    }
    return false;
}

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
