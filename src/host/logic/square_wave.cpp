/*
 * Turns queued tones into samples through the integral of the ideal wave, whose difference over
 * one sample gives that sample's mean. The queue grows at the back and render uses it up from the
 * front, while rendered_ and tail_ count on one sample scale.
 */
#include "host/logic/square_wave.hpp"

#include <algorithm>
#include <cmath>

namespace zelko::host {

namespace {

// Integral of the square wave (+1 for the first half of each period, -1 for
// the second) from 0 to a phase given in periods.
double integral(double phase) {
    const double u = phase - std::floor(phase);
    // A whole period sums to zero, so the fraction alone decides: 0.25 and 0.75 both give 0.25.
    return u < 0.5 ? u : 1.0 - u;
}

}  // namespace

void SquareWave::queue(double hz, double seconds) {
    // Silence may have been rendered since the old end, so a new segment starts from the present
    // sample.
    if (queue_.empty()) {
        tail_ = rendered_;
        exact_tail_ = static_cast<double>(rendered_);
    }
    exact_tail_ += std::max(0.0, seconds) * rate_;
    // Two notes of 10.4 samples end at 10 and 21 and so get 10 and 11.
    const auto end = static_cast<std::int64_t>(std::llround(exact_tail_));
    const std::int64_t samples = end - tail_;
    tail_ = end;
    if (samples > 0) queue_.push_back({hz, samples});
}

void SquareWave::render(std::span<std::int16_t> out) {
    for (std::int16_t& sample : out) {
        sample = next_sample();
        ++rendered_;
    }
}

std::int16_t SquareWave::next_sample() {
    if (queue_.empty()) {
        phase_ = 0;
        return 0;
    }
    Segment& seg = queue_.front();
    std::int16_t value = 0;
    if (seg.hz > 0) {
        const double step = seg.hz / rate_;
        const double mean = (integral(phase_ + step) - integral(phase_)) / step;
        value = static_cast<std::int16_t>(std::lround(mean * amplitude_));
        phase_ += step;
        phase_ -= std::floor(phase_);
    } else {
        phase_ = 0;
    }
    if (--seg.samples == 0) queue_.pop_front();
    return value;
}

}  // namespace zelko::host
