/*
 * Searches by brute force for key sequences that land a dart on each reachable score, picks one
 * for the state of the game, and converts wall-clock times to timer ticks. plans flies each
 * candidate through fly and score_at, and choose ranks the resulting list without flying anything
 * again. The tick functions stand apart: time_of_day gives the seconds that tick_of counts in
 * ticks.
 */
#include "e2e/steering.hpp"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <map>
#include <utility>

#include "game/game.hpp"

namespace zelko::e2e::steering {

Score score_at(const Hit& hit) {
    Score s{0, "single"};
    float open = 2;
    scorehit(s.points, hit.x, hit.y, s.hitkind, open);
    return s;
}

std::vector<Plan> plans(const Generator& g, int max_frames) {
    std::map<std::pair<float, std::string>, Plan> found;
    std::vector<Plan> order;
    std::vector<Key> plan;
    for (int length = 2; length <= max_frames; ++length) {
        for (int wait = 0; wait <= std::min(20, length - 2); ++wait) {
            for (int cx = -5; cx <= 5; ++cx) {
                for (int cy = -5; cy <= 5; ++cy) {
                    // Frames left after the leading none, the waits, the moves and Enter, so each
                    // plan has exactly `length` keys: length 10, wait 3, cx -2, cy 1 leaves 2.
                    const int idle = length - 2 - wait - std::abs(cx) - std::abs(cy);
                    if (idle < 0) continue;
                    plan.assign(1 + static_cast<std::size_t>(wait), Key::none);
                    plan.insert(plan.end(), static_cast<std::size_t>(std::abs(cx)), cx < 0 ? Key::left : Key::right);
                    plan.insert(plan.end(), static_cast<std::size_t>(std::abs(cy)), cy < 0 ? Key::up : Key::down);
                    plan.insert(plan.end(), static_cast<std::size_t>(idle), Key::none);
                    plan.push_back(Key::enter);
                    // fly consumes its generator, so both flights need their own copy of the same
                    // starting state.
                    Generator on_time = g, late = g;
                    const Score s = score_at(fly(on_time, plan));
                    const auto key = std::make_pair(s.points, s.hitkind);
                    // Lengths only grow, so the first plan kept for a score is a shortest one.
                    if (found.count(key) != 0) continue;
                    if (!(score_at(fly(late, plan, 1)) == s)) continue;
                    found[key] = {plan, s};
                    order.push_back({plan, s});
                }
            }
        }
    }
    return order;
}

std::optional<Plan> choose(const std::vector<Plan>& candidates, float remaining, bool open) {
    std::optional<Plan> best;
    double best_cost = 0;
    for (const Plan& p : candidates) {
        const float v = p.score.points;
        const bool double_or_bull = p.score.hitkind == "tupla" || v == 50;
        // Lower is better: 60 points in 20 frames cost -40, and a finish outranks both by 10000.
        double cost = static_cast<double>(p.keys.size()) - v;
        if (!open && !double_or_bull) {
            cost += 1000;  // counts nothing; only when no opening dart is in reach
        } else {
            // A remainder of 1 is bust too, as no double can finish it.
            const float left = remaining - v;
            if (left == 0 && double_or_bull) {
                cost -= 10000;
            } else if (left < 2) {
                continue;  // a bust
            }
        }
        if (!best || cost < best_cost) {
            best = p;
            best_cost = cost;
        }
    }
    return best;
}

std::int64_t tick_of(double tod) { return static_cast<std::int64_t>(std::floor(tod * ticks_per_second)); }
double tick_start(std::int64_t tick) { return static_cast<double>(tick) / ticks_per_second; }

float reading(std::int64_t tick) {
    return static_cast<float>(static_cast<double>(tick) / ticks_per_second);
}

std::int64_t wait_end(std::int64_t tick, float seconds) {
    // Subtracting rounded singles matters: near noon they are 1/256 s apart, which can shift the
    // ending tick.
    const float first = reading(tick);
    std::int64_t t = tick + 1;
    while (!(reading(t) - first > seconds)) ++t;
    return t;
}

double time_of_day(double epoch) {
    const auto secs = static_cast<std::time_t>(std::floor(epoch));
    std::tm local{};
    localtime_r(&secs, &local);
    const double day = 86400;
    // The second fmod brings a negative remainder into the day: -3600 becomes 82800.
    return std::fmod(std::fmod(epoch + static_cast<double>(local.tm_gmtoff), day) + day, day);
}

}  // namespace zelko::e2e::steering
