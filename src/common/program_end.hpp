// The one way a run ends: thrown by the exit screen, the fatal error report,
// a closed window or the end of a script, and caught only in main (or by a
// test driving a whole run in-process).
#pragma once

namespace zelko {

// The exit statuses of the game and of the runner, as the process reports them.
enum class ExitStatus : int {
    normal = 0,        // the exit screen, a closed window or a stop signal
    fatal_error = 1,   // after the fatal error report (or a start-up failure)
    bad_usage = 2,     // bad options, a bad script
    script_ended = 3,  // the runner's script ran out before the program ended
    output_failed = 4, // the runner could not write a shot or its sound log
};

constexpr int exit_code(ExitStatus status) { return static_cast<int>(status); }

struct ProgramEnd {
    ExitStatus status;
};

}  // namespace zelko
