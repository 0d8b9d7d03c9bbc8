// Support for tests that drive the real program: a scratch folder, and
// in-process runs of the main program or of any procedure on the script host.
//
//   TempDir dir;
//   dir.copy_data();                          // asetus.dat, 301.dat, 501.dat
//   auto run = run_main("key up\nwait 1\nkey enter\nwait 5\n", dir.path());
//   EXPECT_EQ(run.status, exit_code(ExitStatus::normal));  // then read the framebuffer,
//   run.host->find_shot("final");             // the shots, the sound log ...
//
// The device keeps pointing at the run's host until the next install; keep
// the RunResult alive while calling program or device operations that need it.
#pragma once

#include <filesystem>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>

#include "host/script/script_host.hpp"

namespace zelko::testing {

// A fresh, empty folder under the system's temporary folder, removed with
// everything in it when the TempDir goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

    // A file's bytes, written whole / read whole (read throws when it is missing).
    void write(std::string_view name, std::string_view bytes) const;
    std::string read(std::string_view name) const;
    bool exists(std::string_view name) const;

    // Copies the files delivered with the program (the source tree's data/).
    void copy_data() const;

private:
    std::filesystem::path path_;
};

struct RunResult {
    int status = -1;  // the ProgramEnd status, or -1 when the body returned
    std::unique_ptr<host::ScriptHost> host;
};

// Runs mainprogram() in `dir` on an in-memory script host starting at
// `start_clock` (seconds since midnight), with fresh devices and module
// variables; the current directory is restored afterwards. The final screen
// is kept as the host's shot "final". A bad script throws host::ScriptError.
RunResult run_main(const std::string& script, const std::filesystem::path& dir, double start_clock = 12 * 3600.0);

// The same on any host (one that records a run, or replays one); the status
// the run ended with.
int run_main_on(host::Host& host, const std::filesystem::path& dir);

// The same for any procedure: `body` runs after the reset, so it can set
// module variables before calling what it tests. An empty `dir` stays in the
// current directory.
RunResult run_procedure(const std::string& script, const std::function<void()>& body,
                        const std::filesystem::path& dir = {}, double start_clock = 12 * 3600.0);

// A script that waits `gap` virtual seconds, then presses each key (a `key`
// name) in turn, waiting `gap` after each: key_script({"down", "enter"}).
std::string key_script(std::initializer_list<std::string_view> keys, double gap = 0.5);

}  // namespace zelko::testing
