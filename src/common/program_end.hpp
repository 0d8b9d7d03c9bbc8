// The one way a run ends: thrown by the exit screen, the fatal error report,
// a closed window or the end of a script, and caught only in main (or by a
// test driving a whole run in-process).
#pragma once

namespace zelko {

struct ProgramEnd {
    int status;  // 0 exit screen or closed window, 1 fatal error, 3 script ended first
};

}  // namespace zelko
