#include "host/logic/replay_watchers.hpp"

#include <algorithm>
#include <chrono>

#include "common/program_end.hpp"

namespace zelko::host {

void GifWatch::frame_shown(const FrameView& frame, double elapsed) {
    if (!showing_) return;
    writer_.add(frame, elapsed);
    ++frames_;
}

void GifWatch::finish(int, double elapsed) {
    try {
        bytes_ = writer_.finish(elapsed);
    } catch (const gif::Error& e) {
        error_ = e.what();
        bytes_.clear();
    }
}

PacedWatch::PacedWatch(Host& real, bool from_mark, std::function<double()> now)
    : real_(real), now_(std::move(now)), from_mark_(from_mark) {
    if (!now_) {
        now_ = [] { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); };
    }
}

void PacedWatch::Screen::post_key(KeyPress key) {
    if (key.ch == key_esc.ch && key.scan == key_esc.scan) watch_.stop_ = true;
}

void PacedWatch::attach(Machine& shown) {
    shown_ = &shown;
    real_.attach(screen_);
    if (!from_mark_) start(0);
}

void PacedWatch::start(double elapsed) {
    showing_ = true;
    origin_elapsed_ = elapsed;
    origin_now_ = now_();
}

void PacedWatch::stop_if_asked() const {
    if (stop_) throw ProgramEnd{ExitStatus::normal};
}

void PacedWatch::mark(double elapsed) {
    if (!showing_) start(elapsed);
}

void PacedWatch::time_passes(double elapsed) {
    if (!showing_) return;
    // Waits under a millisecond are left to add up: the next wait takes
    // them. A long one goes in slices, so that Esc stops it at once.
    for (double wait; (wait = origin_now_ + (elapsed - origin_elapsed_) - now_()) >= 0.001;) {
        real_.pause(std::min(wait, 0.05));
        stop_if_asked();
    }
    stop_if_asked();
}

void PacedWatch::frame_shown(const FrameView&, double) {
    if (!showing_) return;
    real_.pause(0);  // shows the frame, or has it shown at the next refresh
    stop_if_asked();
}

void PacedWatch::tone(double hz, double seconds) {
    if (showing_) real_.queue_tone(hz, seconds);
}

void PacedWatch::finish(int status, double) {
    // The last frame gets its refresh before the window goes.
    if (showing_ && !stop_) {
        try {
            real_.pause(0.1);
        } catch (const ProgramEnd&) {
        }
    }
    real_.finish(status);
}

}  // namespace zelko::host
