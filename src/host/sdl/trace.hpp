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

// `later_s`: the event is due that many seconds from now (a sample rendered
// ahead of its place in the stream).
inline void trace_event(const char* what, const char* detail = "", double later_s = 0) {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    const long long us = static_cast<long long>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000 +
                         static_cast<long long>(later_s * 1e6 + 0.5);
    std::fprintf(stderr, "zelko-trace: %s at %lld.%06lld%s\n", what, us / 1000000, us % 1000000, detail);
}

}  // namespace zelko::host
