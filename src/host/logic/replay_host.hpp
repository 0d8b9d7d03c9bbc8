// The replay host: plays a recorded run again by giving the program the
// recorded answers in the recorded order, posting each recorded key at the
// call during which it came, and checking the CRC-32 of every frame at the
// points where the recording took it (see recording_host.hpp). Time is the
// recording's: the program runs as fast as the machine allows.
//
// How it ends (outcome()):
//   finished   the run ended as recorded, every frame matched
//   kept_end   a kept part of a run played to its end, every frame matched
//   stopped    a watcher stopped it (Esc, a closed window, a signal)
//   diverged   the program did something else than the recording says
//              (a frame differs, a frame or a call where the recording has
//              none); message() names the frame and the recorded time
//   cut        the recording stops before the run ended (a crash-kept
//              file): it played to its last complete record
//   damaged    the stream holds bytes that are no record, or failed zlib's
//              checks (a replay of it that diverges is damaged too)
// A replay that can no longer go on ends the run with ProgramEnd; every
// call after that ends it again.
//
// Watchers see the replay as it plays, in the recording's time: the time
// passing, each frame shown (the kept copy of it), the mark where a kept
// game starts, and the sound. The frame shown at a moment is the one last
// checked before it, so a watcher that photographs the screen at a moment
// sees what a window showed then, never a half-drawn frame.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/host.hpp"
#include "host/logic/kept_frame.hpp"
#include "host/logic/recording_host.hpp"
#include "host/logic/replay_file.hpp"

namespace zelko::host {

class ReplayWatcher {
public:
    virtual ~ReplayWatcher() = default;
    // The replay starts; `shown` is a machine whose frame is the frame last shown.
    virtual void attach(Machine& /*shown*/) {}
    // The recording's time has come to `elapsed` seconds since its start
    // (before what happened then is shown). May end the run by throwing
    // ProgramEnd, which stops the replay.
    virtual void time_passes(double /*elapsed*/) {}
    // A frame was shown at `elapsed` (after time_passes to that moment).
    virtual void frame_shown(const FrameView& /*frame*/, double /*elapsed*/) {}
    // The mark where a kept game starts: the next frame shown is its first.
    virtual void mark(double /*elapsed*/) {}
    virtual void tone(double /*hz*/, double /*seconds*/) {}
    virtual void note(std::string_view /*text*/) {}
    // The replay is over at `elapsed` (its last record), however it ended.
    virtual void finish(int /*status*/, double /*elapsed*/) {}
};

// The stream holds a mark (a kept game's start).
bool holds_mark(const replay::ReplayFile& file);

class ReplayHost final : public Host {
public:
    enum class Outcome { playing, finished, kept_end, stopped, diverged, cut, damaged };

    // The file must outlive the host.
    ReplayHost(const replay::ReplayFile& file, std::vector<ReplayWatcher*> watchers = {});

    void attach(Machine& machine) override;
    double time_of_day() override;
    void on_poll(bool key_waiting) override;
    void on_clock_read(bool unchanged, double next_tick) override;
    void wait_for_key() override;
    void queue_tone(double hz, double seconds) override;
    double sound_pending() override;
    void pause(double seconds) override;
    void sound_note(std::string_view text) override;
    std::string files_changed(std::string_view name) override;
    void finish(int status) override;

    Outcome outcome() const { return outcome_; }
    const std::string& message() const { return message_; }
    // The exit status for the outcome: 0 finished, kept_end or stopped;
    // 5 diverged; 6 cut; 2 damaged.
    int exit_status() const;
    // Stops the replay at the next call (a signal, a closed window).
    void stop() { stop_ = true; }
    double elapsed() const { return static_cast<double>(elapsed_us_) / 1e6; }
    std::uint64_t frames() const { return frames_; }
    // The stream holds a mark (a kept game's start).
    bool has_mark() const { return has_mark_; }
    const KeptFrame& shown() const { return kept_; }

private:
    void begin(bool shown);
    void end_call();
    void check_frame();
    // The next record other than a mark (marks are reported on the way).
    bool next(replay::Record& r);
    bool peek(replay::Record& r);
    void at_time(const replay::Record& r);
    [[noreturn]] void diverge(const std::string& what);
    [[noreturn]] void end_with(Outcome outcome, const std::string& message);
    [[noreturn]] void ran_out();
    void expect(replay::Record& r, replay::Record::Kind kind, const char* asked);
    template <class Each>
    void each(Each&& each);

    const replay::ReplayFile& file_;
    std::vector<ReplayWatcher*> watchers_;
    replay::RecordCursor cursor_;
    replay::Record ahead_;
    bool have_ahead_ = false;
    replay::RecordCursor::Next ahead_state_ = replay::RecordCursor::Next::record;
    Machine* machine_ = nullptr;
    ShowPoints show_;
    KeptFrame kept_;
    std::uint64_t calls_ = 0;
    std::uint64_t last_record_call_ = 0;  // the call during which a record was last taken
    std::uint64_t shown_generation_ = 0;
    bool any_frame_ = false;
    std::uint64_t frames_ = 0;
    std::int64_t elapsed_us_ = 0;
    bool has_mark_ = false;
    bool stop_ = false;
    Outcome outcome_ = Outcome::playing;
    std::string message_;
};

}  // namespace zelko::host
