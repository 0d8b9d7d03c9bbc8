// A model of the aiming frames for steering darts in tests: the same fixed
// generator, the same single-precision formulas, so a plan of one key per
// frame tells where the dart lands before the program throws it.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace zelko::testing::aiming {

enum class Key { none, up, down, left, right, enter, esc };

struct Generator {
    std::uint32_t x = 327680;
    float next() {
        x = static_cast<std::uint32_t>((static_cast<std::uint64_t>(x) * 16598013u + 12820163u) % 16777216u);
        return static_cast<float>(x) / 16777216.0f;
    }
};

// Where the last frame left the cross-hair (the hit, after Enter).
struct Flight {
    float x = 0, y = 0;
};

// One dart: the start point, then per frame the wobble, the key, the drift
// limits, the jitter, the move and the push-backs. The key of frame i is
// plan[i]; `late` frames without a key follow the first frame (its key taken
// late). Consumes the generator as the program does; a plan ends with Enter
// or Esc.
inline Flight fly(Generator& g, const std::vector<Key>& plan, int late = 0, bool keep_block_on_screen = true) {
    Flight f;
    f.x = std::floor(g.next() * 470) + 155;
    f.y = std::floor(g.next() * 450) + 15;
    float driftx = 0, drifty = 0, wobble = 0;
    auto frame = [&](Key k) {
        wobble = wobble + 0.07f;
        if (wobble > 10) wobble = 10;
        if (k == Key::enter || k == Key::esc) return false;
        if (k == Key::up) drifty = drifty - 1.5f;
        if (k == Key::down) drifty = drifty + 1.5f;
        if (k == Key::left) driftx = driftx - 1.5f;
        if (k == Key::right) driftx = driftx + 1.5f;
        driftx = std::clamp(driftx, -7.5f, 7.5f);
        drifty = std::clamp(drifty, -7.5f, 7.5f);
        const float jitterx = g.next() - 0.5f;
        const float jittery = g.next() - 0.5f;
        f.x = f.x + driftx + (wobble + 3) * jitterx;
        f.y = f.y + drifty + (wobble + 3) * jittery;
        if (f.x < 155) f.x = f.x + 10;
        if (f.x > 625) f.x = f.x - 10;
        if (f.y < 20) f.y = f.y + 10;
        if (f.y > 465) f.y = f.y - 10;
        if (keep_block_on_screen) {  // the 13x13 block stays wholly on the screen
            f.x = std::min(f.x, 633.0f);
            f.y = std::clamp(f.y, 6.0f, 473.0f);
        }
        return true;
    };
    for (std::size_t i = 0; i < plan.size(); ++i) {
        if (!frame(plan[i])) break;
        if (i == 0) {
            for (int l = 0; l < late; ++l) frame(Key::none);
        }
    }
    return f;
}

}  // namespace zelko::testing::aiming
