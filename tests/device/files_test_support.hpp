// Small helpers for the file tests: a scratch folder for each test, a file's
// bytes in and out, a folder's names, a text looked for on the screen, and a
// failing body's status with what it wrote to standard error.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <utility>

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
    FolderTest() {
        char tmpl[] = "/tmp/zelko-files-XXXXXX";
        dir = ::mkdtemp(tmpl);
        setmode(13);
    }
    ~FolderTest() override {
        std::error_code ignored;
        std::filesystem::permissions(dir, std::filesystem::perms::owner_all, ignored);
        std::filesystem::remove_all(dir, ignored);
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
