// ZELKO_TRACE_PRESENTS: the SDL host's trace for the window benchmark and the
// end-to-end tests, one line on standard error for each event worth timing,
// "zelko-trace: WHAT at SECONDS DETAIL", SECONDS the wall clock's time since
// the epoch to the microsecond.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace zelko::host {

inline bool tracing() {
    static const bool on = std::getenv("ZELKO_TRACE_PRESENTS") != nullptr;
    return on;
}

inline void trace_event(const char* what, const char* detail = "") {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    std::fprintf(stderr, "zelko-trace: %s at %lld.%06ld%s\n", what, static_cast<long long>(ts.tv_sec),
                 ts.tv_nsec / 1000, detail);
}

}  // namespace zelko::host
