// Keyboard, clock and the random-number generator.
#include <cmath>

#include "device/devices.hpp"
#include "device/private/vga.hpp"

namespace zelko {

using device::detail::the_host;
using device::detail::vga;

namespace {

// The PC timer: 1193182 Hz divided by 65536.
constexpr double ticks_per_second = 1193182.0 / 65536.0;

std::string key_text(host::KeyPress key) {
    if (key.ch != 0) return std::string(1, static_cast<char>(key.ch));
    return std::string{'\0', static_cast<char>(key.scan)};
}

}  // namespace

std::string pollkey() {
    auto& v = vga();
    // The host delivers what has arrived (and may idle a moment when nothing waits).
    the_host().on_poll(!v.keys.empty());
    if (v.keys.empty()) return {};
    const std::string result = key_text(v.keys.front());
    v.keys.pop_front();
    return result;
}

std::string waitkey() {
    auto& v = vga();
    // The second half of an extended key waits here; pollkey never sees it.
    if (v.pending_scan) {
        const char scan = static_cast<char>(*v.pending_scan);
        v.pending_scan.reset();
        return std::string(1, scan);
    }
    while (v.keys.empty()) the_host().wait_for_key();
    const host::KeyPress key = v.keys.front();
    v.keys.pop_front();
    if (key.ch == 0) {
        v.pending_scan = key.scan;
        return std::string(1, '\0');
    }
    return std::string(1, static_cast<char>(key.ch));
}

float clockseconds() {
    auto& v = vga();
    const double now = std::fmod(std::max(0.0, the_host().time_of_day()), 86400.0);
    const double tick = std::floor(now * ticks_per_second);
    // The time of the last tick as a single. Its resolution is finer than
    // hundredths all day, and two readings a tick apart always differ by more
    // than 0.05 s, so a wait for "more than 0.05 s" ends at the next tick.
    // (Rounding the reading to whole hundredths would make some ticks read
    // only 0.05 apart and stretch every ninth aiming frame to two ticks.)
    const auto reading = static_cast<float>(tick / ticks_per_second);
    const bool unchanged = v.last_clock && *v.last_clock == reading;
    v.last_clock = reading;
    the_host().on_clock_read(unchanged, (tick + 1) / ticks_per_second);
    return reading;
}

float randomnumber() {
    auto& v = vga();
    v.rng = static_cast<std::uint32_t>((static_cast<std::uint64_t>(v.rng) * 16598013u + 12820163u) % 16777216u);
    return static_cast<float>(v.rng) / 16777216.0f;
}

}  // namespace zelko
