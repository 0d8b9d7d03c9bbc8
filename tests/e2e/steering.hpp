// Steering darts in the real game from outside, frame by frame.
//
// The generator is fixed and every aiming frame polls the keyboard once, so
// a dart's flight is a function of the key each frame takes. In a real
// window the frames run on the wall clock, and keys cannot be timed to a
// frame. They need not be: the keyboard buffer hands the program one key per
// poll, so a dart's keys sent together (an ignored key, Backspace, for a
// frame without a move) are taken one per frame, in order, whatever the
// timing. Only the first must come after the dart's start has emptied the
// buffer; it is sent mid-tick after the first frame, and a plan is only used
// when it scores the same should that key come one frame late. The host's
// trace of the polls that take a key then tells which frame took what.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "support/aiming.hpp"

namespace zelko::e2e::steering {

using testing::aiming::Generator;
using testing::aiming::Key;
using Hit = testing::aiming::Flight;

struct Score {
    float points = 0;
    std::string hitkind;  // "single", "tupla", "tripla"
    bool operator==(const Score&) const = default;
};

// Where the cross-hair is when the plan's Enter comes: the key of frame i is
// plan[i], the first frame's always none. `late` frames without a key come
// before the rest of the plan (its first key taken late). Consumes the
// generator as the program does.
using testing::aiming::fly;
Score score_at(const Hit& hit);

struct Plan {
    std::vector<Key> keys;  // frame 1 first (none), Enter last
    Score score;
};

// The shortest plans, one per score reached, from the generator's state at
// a dart's start; each scores the same with its first key one frame late.
std::vector<Plan> plans(const Generator& g, int max_frames = 45);

// The dart to throw: of the plans, one that keeps a 301 game on its way to
// a finish (double-in, no bust, double or bull out), preferring a finish,
// then many points in few frames.
std::optional<Plan> choose(const std::vector<Plan>& plans, float remaining, bool open);

// The PC timer's ticks as the device counts them: the tick of a time of
// day, its clock reading (the tick's time as a single), and the tick that
// ends a clock wait of more than `seconds` begun in tick t.
constexpr double ticks_per_second = 1193182.0 / 65536.0;
std::int64_t tick_of(double time_of_day);
double tick_start(std::int64_t tick);
float reading(std::int64_t tick);
std::int64_t wait_end(std::int64_t tick, float seconds);

// The local time of day of a wall-clock time (seconds since the epoch).
double time_of_day(double epoch_seconds);

}  // namespace zelko::e2e::steering
