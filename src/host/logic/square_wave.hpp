// The PC speaker: a square wave following a queue of (frequency, length)
// segments, a frequency of 0 being silence. The phase runs on from one tone
// into the next, so consecutive notes join without a jump; with nothing
// queued the output is silence. Each sample is the mean of the ideal square
// wave over the sample's interval, which keeps high tones from turning into
// rough aliases.
//
// Not thread-safe by itself: a host that renders it on an audio thread
// guards it with that device's lock.
#pragma once

#include <cstdint>
#include <deque>
#include <span>

namespace zelko::host {

class SquareWave {
public:
    SquareWave(int sample_rate, std::int16_t amplitude) : rate_(sample_rate), amplitude_(amplitude) {}

    int sample_rate() const { return rate_; }

    // Queues a segment behind what is queued. Lengths accumulate exactly, so
    // many short notes do not drift from their total length.
    void queue(double hz, double seconds);

    // Samples still to be rendered from the queue.
    std::int64_t pending_samples() const { return queue_.empty() ? 0 : tail_ - rendered_; }

    // Fills `out` with the next samples.
    void render(std::span<std::int16_t> out);

private:
    struct Segment {
        double hz;
        std::int64_t samples;
    };

    std::int16_t next_sample();

    int rate_;
    double amplitude_;
    std::deque<Segment> queue_;
    double phase_ = 0;
    std::int64_t rendered_ = 0;  // samples rendered so far, queued or silent
    std::int64_t tail_ = 0;      // sample at which the queue ends
    double exact_tail_ = 0;      // the same, unrounded
};

}  // namespace zelko::host
