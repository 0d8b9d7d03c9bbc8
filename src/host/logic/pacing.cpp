/*
 * Decides from counts of consecutive polls and clock reads when a wait may replace a busy loop.
 * The waits all end in idle, which sleeps through the platform and wakes early to show a frame
 * that was held back. The platform calls back into key_arrived and the presenting methods while it
 * is being serviced, so the state can change during those calls.
 */
#include "host/logic/pacing.hpp"

#include <algorithm>

namespace zelko::host {

Pacer::Pacer(PacingPlatform& platform, PacingSettings settings) : platform_(platform), settings_(settings) {}

void Pacer::other_call() {
    empty_polls_ = 0;
    still_reads_ = 0;
}

void Pacer::key_arrived() {
    // A key starts a new stretch of work: the polls after it (a flush of
    // typed-ahead keys) are not the idle run that went before.
    empty_polls_ = 0;
    key_since_ = true;
}

void Pacer::poll(bool key_waiting) {
    platform_.service(true);
    still_reads_ = 0;
    if (key_waiting) {
        empty_polls_ = 0;
        return;
    }
    // The count stays at the limit after a wait, so further empty polls wait at once until a key
    // or another call resets it.
    if (empty_polls_ < settings_.busy_polls) {
        ++empty_polls_;
        return;
    }
    // The program does nothing but poll: nothing changes until an event.
    idle(forever, Until::event);
}

void Pacer::clock_read(bool unchanged_tick, double seconds_to_tick) {
    empty_polls_ = 0;
    if (!unchanged_tick) {
        still_reads_ = 0;
        platform_.service(false);
        return;
    }
    // The read that sees a new tick sets the count to 0, the next makes it 1, and the third
    // reaches 2 and may sleep.
    if (++still_reads_ < 2) {
        platform_.service(false);
        return;
    }
    platform_.service(true);
    const double wait = std::min(seconds_to_tick, settings_.longest_tick_wait_s);
    if (wait > 0) idle(platform_.now() + wait, Until::deadline);
}

void Pacer::wait_for_key() {
    other_call();
    // Cleared before service, so that a key taken in by that very call is noticed and no wait
    // begins.
    key_since_ = false;
    platform_.service(true);
    if (!key_since_) idle(forever, Until::key);
}

void Pacer::sound_queued() {
    platform_.service(true);
    other_call();
}

void Pacer::pause(double seconds) {
    platform_.service(true);
    other_call();
    if (seconds > 0) idle(platform_.now() + seconds, Until::deadline);
}

bool Pacer::may_present() {
    // last_present_ starts at minus infinity, so the first frame is shown without delay.
    if (platform_.now() < last_present_ + settings_.refresh_s) {
        held_back_ = true;
        return false;
    }
    held_back_ = false;
    return true;
}

void Pacer::presented() {
    last_present_ = platform_.now();
    held_back_ = false;
}

void Pacer::unchanged() { held_back_ = false; }

void Pacer::set_refresh(double seconds) { settings_.refresh_s = seconds > 0 ? seconds : 1.0 / 60; }

void Pacer::idle(double deadline, Until until) {
    for (;;) {
        const double now = platform_.now();
        if (now >= deadline) return;
        // With now at 4.0, a deadline of 5.0 and a present due at 4.2, this waits 0.2 s, lets
        // service show the frame and loops for the rest.
        const double wake = std::min(deadline, present_due());
        const bool came = platform_.wait_events(std::max(0.0, wake - now));
        if (!came) ++wake_ups_;
        platform_.service(true);
        if (until == Until::event && came) return;
        if (until == Until::key && key_since_) return;
    }
}

}  // namespace zelko::host
