// Watchers of a replay (replay_host.hpp): an animated GIF of it, and a real
// window showing it at the recorded pace.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "host/host.hpp"
#include "host/logic/gif.hpp"
#include "host/logic/replay_host.hpp"

namespace zelko::host {

// Every frame shown, from the mark on when `from_mark` (the replay holds
// one), into an animated GIF; gif() after the replay has finished.
class GifWatch final : public ReplayWatcher {
public:
    explicit GifWatch(bool from_mark) : showing_(!from_mark) {}
    void frame_shown(const FrameView& frame, double elapsed) override;
    void mark(double) override { showing_ = true; }
    void finish(int status, double elapsed) override;

    // The GIF's bytes; empty with error() set when none could be made.
    const std::vector<std::uint8_t>& gif() const { return bytes_; }
    const std::string& error() const { return error_; }
    int frames() const { return frames_; }

private:
    gif::Writer writer_;
    bool showing_;
    int frames_ = 0;
    std::vector<std::uint8_t> bytes_;
    std::string error_;
};

// The replay on a real host at the pace it was recorded: the frames shown
// through the real host's window and its tones through its speaker, each at
// its recorded moment against `now` (steady seconds). With `from_mark` the
// part before the mark runs unseen at full speed. The real host's keys are
// swallowed, except Esc, which stops the replay (as does closing its
// window, which the real host reports by ending the run).
class PacedWatch final : public ReplayWatcher {
public:
    PacedWatch(Host& real, bool from_mark, std::function<double()> now = {});

    void attach(Machine& shown) override;
    void time_passes(double elapsed) override;
    void frame_shown(const FrameView& frame, double elapsed) override;
    void mark(double elapsed) override;
    void tone(double hz, double seconds) override;
    void finish(int status, double elapsed) override;

    bool stopped_by_key() const { return stop_; }

private:
    class Screen final : public Machine {
    public:
        explicit Screen(PacedWatch& watch) : watch_(watch) {}
        const FrameView& frame() override { return watch_.shown_->frame(); }
        void post_key(KeyPress key) override;

    private:
        PacedWatch& watch_;
    };
    void start(double elapsed);
    void stop_if_asked() const;

    Host& real_;
    std::function<double()> now_;
    Screen screen_{*this};
    Machine* shown_ = nullptr;
    bool showing_ = false;
    bool from_mark_;
    double origin_elapsed_ = 0;
    double origin_now_ = 0;
    bool stop_ = false;
};

}  // namespace zelko::host
