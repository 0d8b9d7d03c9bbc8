#include "support/spawn.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

extern char** environ;

namespace zelko::testing {

namespace fs = std::filesystem;

fs::path beside_tests(const char* name) { return fs::read_symlink("/proc/self/exe").parent_path() / name; }

Ran run_program(const fs::path& binary, const std::vector<std::string>& args, const TempDir& scratch,
                const std::vector<std::string>& env) {
    if (!fs::exists(binary)) {
        ADD_FAILURE() << binary << " is missing: build its target";
        return {};
    }
    std::vector<std::string> all{binary.string()};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);

    std::vector<std::string> env_strings = env;
    const auto replaced = [&env](const std::string& entry) {
        const std::string key = entry.substr(0, entry.find('=') + 1);
        for (const std::string& e : env) {
            if (e.compare(0, key.size(), key) == 0) return true;
        }
        return false;
    };
    for (char** e = environ; *e != nullptr; ++e) {
        if (!replaced(*e)) env_strings.emplace_back(*e);
    }
    std::vector<char*> envp;
    for (std::string& e : env_strings) envp.push_back(e.data());
    envp.push_back(nullptr);

    const std::string out_file = (scratch / "stdout").string();
    const std::string err_file = (scratch / "stderr").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        ADD_FAILURE() << "cannot start " << binary;
        return {};
    }
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    Ran ran;
    ran.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    ran.out = scratch.read("stdout");
    ran.err = scratch.read("stderr");
    return ran;
}

}  // namespace zelko::testing
