// Runs one of the project's programs (built beside the test binaries) as a
// child process and collects how it ended, for tests of the command lines.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "support/harness.hpp"

namespace zelko::testing {

struct Ran {
    int status = -1;  // the exit status, or 128 + the signal that ended it
    std::string out;  // standard output
    std::string err;  // standard error
};

// The program `name` in the folder of the running test binary.
std::filesystem::path beside_tests(const char* name);

// Runs `binary` with `args`, standard input from /dev/null and its two outputs
// caught in files in `scratch`, with this process's environment where each
// "KEY=VALUE" of `env` replaces (or adds) its key. A binary that is missing
// or cannot start fails the test and gives an empty result.
Ran run_program(const std::filesystem::path& binary, const std::vector<std::string>& args, const TempDir& scratch,
                const std::vector<std::string>& env = {});

}  // namespace zelko::testing
