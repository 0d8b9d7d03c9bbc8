// When a host may give the CPU away, and for how long, while the program runs
// its busy loops; and when a change held back for the next display refresh is
// shown. Pure logic: the host supplies the clock and the waiting (a
// PacingPlatform), the pacer decides.
//
// The program polls the keyboard and re-reads the clock in tight loops, by
// design. The pacer turns them into waits without changing their pace:
//  - a run of empty polls with nothing else between them is the program
//    idling (the menus): after `busy_polls` of them a poll waits for the next
//    event for as long as it takes. The key flushes (50 or 100 polls, right
//    after a key, a sound, a clock read or a key wait) stay far below that
//    count, and any key that arrives starts the count again, so a flush is
//    never slowed by the idle spell before it;
//  - a clock read that saw the same tick as the two reads before it, with
//    nothing between them, is a loop waiting on the clock: it sleeps until the
//    tick is due. One or two such reads are the program going on with its
//    work (the aiming frame reads the time between erasing and redrawing the
//    cross-hair): neither sleeps nor shows the half-drawn picture;
//  - a key wait waits for a key, a sound wait for its time;
//  - a changed frame is shown at once when a refresh has passed since the
//    last present, else when the refresh slot opens, from whatever wait the
//    program is in then.
#pragma once

#include <cstdint>
#include <limits>

namespace zelko::host {

inline constexpr double forever = std::numeric_limits<double>::infinity();

// What the pacer needs from the host that carries out its waits.
class PacingPlatform {
public:
    // Steady seconds (any origin).
    virtual double now() = 0;
    // Gives the CPU away until an event arrives or `seconds` have passed
    // (`forever`: no limit), and takes in what arrived, as service(false)
    // does. True when anything arrived. May end the run by throwing.
    virtual bool wait_events(double seconds) = 0;
    // Takes in what has arrived without blocking (reporting each key it
    // hands to the machine through Pacer::key_arrived); may end the run by
    // throwing. With `show`, presents the frame when it has changed and
    // Pacer::may_present agrees.
    virtual void service(bool show) = 0;

protected:
    ~PacingPlatform() = default;
};

struct PacingSettings {
    // Empty polls in a row, with nothing else between them, before a poll
    // may wait. Above the longest run of polls that must stay fast (the
    // game's 50-poll flush right before its 100-poll one).
    int busy_polls = 200;
    // Longest sleep for one clock read: a little over one PC timer tick, so
    // a clock set back mid-wait costs no more than that.
    double longest_tick_wait_s = 0.1;
    // The display's refresh interval: at most one present per interval.
    double refresh_s = 1.0 / 60;
};

class Pacer {
public:
    explicit Pacer(PacingPlatform& platform, PacingSettings settings = {});

    // The host's calls, as the device layer makes them.
    void poll(bool key_waiting);
    void clock_read(bool unchanged, double seconds_to_tick);
    void wait_for_key();
    void sound_queued();
    void pause(double seconds);

    // From the platform: a key has been handed to the machine.
    void key_arrived();

    // Presenting. may_present: the frame has changed; true when it is to be
    // shown now, else it is held back until the refresh slot opens (the
    // waits wake for it). presented: the host has shown it. unchanged: the
    // frame is as shown, nothing is held back.
    bool may_present();
    void presented();
    void unchanged();
    void set_refresh(double seconds);
    // When the held-back change is due (steady seconds), `forever` for none.
    double present_due() const { return held_back_ ? last_present_ + settings_.refresh_s : forever; }

    // For tests and traces: waits given up because their time ran out with
    // no event (the CPU woken for nothing new from outside).
    std::uint64_t wake_ups() const { return wake_ups_; }
    int empty_polls() const { return empty_polls_; }

private:
    enum class Until { deadline, event, key };
    // Gives the CPU away until `deadline`, presenting what falls due; ends
    // early on any event (Until::event) or once a key has arrived (Until::key).
    void idle(double deadline, Until until);
    void other_call();

    PacingPlatform& platform_;
    PacingSettings settings_;
    int empty_polls_ = 0;
    int still_reads_ = 0;  // clock reads in a row on the same tick, nothing between
    bool key_since_ = false;
    bool held_back_ = false;
    double last_present_ = -forever;
    std::uint64_t wake_ups_ = 0;
};

}  // namespace zelko::host
