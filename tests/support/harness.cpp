/*
 * Gives tests a scratch folder and runs the program inside the test process. Each run enters its
 * folder, then hands device::run a lambda that resets the module variables before any program
 * code, so one test's leftovers don't reach the next. run_main is run_procedure with mainprogram
 * as the body, on a script host that comes back in the result. run_main_on uses the caller's host
 * instead and returns the bare status.
 */
#include "support/harness.hpp"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "common/program_end.hpp"
#include "device/machine.hpp"
#include "program/state.hpp"
#include "shell/shell.hpp"

namespace zelko::testing {

namespace fs = std::filesystem;

TempDir::TempDir() {
    std::string pattern = (fs::temp_directory_path() / "zelko-test-XXXXXX").string();
    std::vector<char> buffer(pattern.begin(), pattern.end());
    // mkdtemp overwrites the six X characters in place, so it needs a writable, null-terminated
    // copy. The pattern itself stays intact for the error message.
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()) == nullptr) throw std::runtime_error("cannot create a folder like " + pattern);
    path_ = buffer.data();
}

TempDir::~TempDir() {
    // The error_code overload doesn't report failure by throwing, which a destructor must not do.
    // A folder that can't be removed is left behind silently.
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

void TempDir::write(std::string_view name, std::string_view bytes) const {
    std::ofstream file(path_ / name, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closing flushes the buffered bytes, so the check below also catches a late failure such as a
    // full disk. A failed open ends up there too.
    file.close();
    if (!file) throw std::runtime_error("cannot write " + (path_ / name).string());
}

std::string TempDir::read(std::string_view name) const {
    std::ifstream file(path_ / name, std::ios::binary);
    if (!file) throw std::runtime_error("cannot read " + (path_ / name).string());
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

bool TempDir::exists(std::string_view name) const { return fs::exists(path_ / name); }

void TempDir::copy_data() const {
    const fs::path data = fs::path(ZELKO_SOURCE_DIR) / "data";
    if (!fs::is_directory(data)) throw std::runtime_error("no delivered files in " + data.string());
    for (const fs::directory_entry& entry : fs::directory_iterator(data)) {
        // Subfolders are skipped, and a file of the same name already in the scratch folder is
        // replaced.
        if (entry.is_regular_file()) {
            fs::copy_file(entry.path(), path_ / entry.path().filename(), fs::copy_options::overwrite_existing);
        }
    }
}

namespace {

// Enters a folder for the length of a run.
class CurrentDir {
public:
    explicit CurrentDir(const fs::path& dir) {
        // Leaves saved_ empty, which tells the destructor that there is nothing to restore.
        if (dir.empty()) return;
        saved_ = fs::current_path();
        fs::current_path(dir);
    }
    ~CurrentDir() {
        std::error_code ignored;
        if (!saved_.empty()) fs::current_path(saved_, ignored);
    }
    CurrentDir(const CurrentDir&) = delete;
    CurrentDir& operator=(const CurrentDir&) = delete;

private:
    fs::path saved_;
};

}  // namespace

RunResult run_procedure(const std::string& script, const std::function<void()>& body, const fs::path& dir,
                        double start_clock) {
    RunResult result;
    host::ScriptOptions options;
    options.start_clock = start_clock;
    // The host is on the heap, so its address stays the same when the result is handed to the
    // caller.
    result.host = std::make_unique<host::ScriptHost>(script, options);
    CurrentDir enter(dir);
    result.status = device::run(*result.host, [&] {
        program::resetvariables();
        body();
    });
    return result;
}

RunResult run_main(const std::string& script, const fs::path& dir, double start_clock) {
    return run_procedure(script, [] { mainprogram(); }, dir, start_clock);
}

int run_main_on(host::Host& host, const fs::path& dir) {
    CurrentDir enter(dir);
    return device::run(host, [] {
        program::resetvariables();
        mainprogram();
    });
}

std::string key_script(std::initializer_list<std::string_view> keys, double gap) {
    char wait[48];
    // %g keeps six significant digits, so 0.25 gives "wait 0.25" and 1.2345678 gives "wait
    // 1.23457". With no keys, the script is this one wait.
    std::snprintf(wait, sizeof wait, "wait %g\n", gap);
    std::string script = wait;
    for (std::string_view key : keys) {
        script += "key ";
        script += key;
        script += '\n';
        script += wait;
    }
    return script;
}

}  // namespace zelko::testing
