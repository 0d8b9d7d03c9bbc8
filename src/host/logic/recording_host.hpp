// The recording host: wraps the host a run plays on and writes down every
// answer it gives, in call order, into a replay file as the run goes. The run
// itself is the inner host's: every call goes through to it, and the
// machine it is attached to is the program's behind a proxy that notes each
// key posted.
//
// What is written (see replay_file.hpp for the records): every time-of-day
// reading, kept to the microsecond (the program gets the reading as kept, so
// a replay hands back the very same number); every key posted, at the call
// during which it came, with the time it came; every sound-pending and
// files-changed answer; the end of the run inside a host call (a closed
// window) with its status, or an error the host threw; and the CRC-32 of
// each frame shown, with the time it was shown. A frame counts as shown
// where the window would show it: at a poll, a key wait, a tone queued, a
// pause, or a clock read that is the second or later on the same tick with
// nothing between (a loop waiting on the clock), and at the end of the run
// (see ShowPoints); and it counts only when it differs from the frame shown
// before (a menu redraws its markers at every poll).
//
// The stream is flushed at least once a second of the run's time, before
// every key wait and pause, and once the program only polls an empty
// keyboard (it may idle there), so a crash loses at most the last second.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "host/host.hpp"
#include "host/logic/kept_frame.hpp"
#include "host/logic/replay_file.hpp"

namespace zelko::host {

// Where a frame counts as shown: the same decisions in a recording and in
// its replay, from the calls alone.
class ShowPoints {
public:
    bool poll() { return other(); }
    bool wait_for_key() { return other(); }
    bool tone() { return other(); }
    bool pause() { return other(); }
    bool clock_read(bool unchanged) {
        if (!unchanged) {
            still_reads_ = 0;
            return false;
        }
        return ++still_reads_ >= 2;
    }

private:
    bool other() {
        still_reads_ = 0;
        return true;
    }
    int still_reads_ = 0;
};

class RecordingHost final : public Host {
public:
    // Writes `header` (its start time is where the stream's times begin) to
    // the sinks at once. With `keep_log` the unpacked records stay in memory
    // so that parts of the run can be kept (kept_part).
    RecordingHost(Host& inner, const replay::ReplayHeader& header, std::vector<replay::ByteSink*> sinks,
                  bool keep_log = false);
    ~RecordingHost() override;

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
    // Records the last frame and the run's status, ends the stream, then
    // lets the inner host finish.
    void finish(int status) override;

    // Called after each frame record with the frame's mode and the offset of
    // the record in the unpacked stream (where a mark before it would go).
    std::function<void(int mode, std::size_t offset)> on_frame;
    // Called after a files-changed answer has been recorded.
    std::function<void(std::string_view name)> on_files_changed;

    // The whole replay file of the run so far with a mark before the record
    // at `mark_offset` (none when it is beyond the stream) and a stop after
    // the current call: a kept part that replays to this moment. Needs keep_log.
    std::vector<std::uint8_t> kept_part(std::size_t mark_offset, const replay::ReplayHeader& header) const;
    const replay::ReplayHeader& header() const { return header_; }
    std::size_t unpacked_size() const { return written_ + pending_.size(); }
    bool stopped() const { return full_; }

private:
    class Proxy final : public Machine {
    public:
        explicit Proxy(RecordingHost& host) : host_(host) {}
        const FrameView& frame() override { return host_.machine_->frame(); }
        void post_key(KeyPress key) override;

    private:
        RecordingHost& host_;
    };

    void begin(bool shown, bool waiting);
    void check_frame();
    std::int64_t stamp();
    void flush();
    // Runs `call` on the inner host, recording the end of the run or an
    // error thrown from it.
    template <class Call>
    auto forward(Call&& call) -> decltype(call());

    Host& inner_;
    replay::ReplayHeader header_;
    Proxy proxy_{*this};
    Machine* machine_ = nullptr;
    replay::ReplayWriter writer_;
    replay::RecordEncoder encoder_;
    ShowPoints show_;
    KeptFrame kept_;
    bool keep_log_;
    std::vector<std::uint8_t> log_;      // keep_log: everything up to the last flush
    std::vector<std::uint8_t> pending_;  // records since the last flush
    std::size_t written_ = 0;            // unpacked bytes flushed so far
    std::uint64_t calls_ = 0;
    std::uint64_t quiet_since_ = 0;      // the last call that wrote a record
    std::size_t seen_size_ = 0;          // the stream's size at the start of the call before
    std::uint64_t shown_generation_ = 0;
    bool any_frame_ = false;
    std::int64_t last_time_us_ = 0;      // the latest time in the stream
    std::int64_t flushed_at_us_ = 0;     // the run's time at the last flush
    replay::Timeline timeline_;
    int empty_polls_ = 0;
    bool full_ = false;                  // the stream reached its cap: nothing more is recorded
    bool finished_ = false;
};

}  // namespace zelko::host
