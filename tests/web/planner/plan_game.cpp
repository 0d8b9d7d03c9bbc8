// Plans a whole 301 game for the browser test: the darts, one key per aiming
// frame, that open with a double or the bull and finish on one, from the
// program's fixed generator. Prints a line per dart: its start point, then
// its keys (n none, u d l r arrows, e Enter), then its points and kind.
#include <cstdio>
#include <optional>

#include "e2e/steering.hpp"

namespace st = zelko::e2e::steering;

int main() {
    st::Generator g;
    float remaining = 301;
    bool open = false;
    for (int dart = 0; dart < 60; ++dart) {
        const auto plan = st::choose(st::plans(g), remaining, open);
        if (!plan) return 1;
        st::Generator start = g;
        const float x = static_cast<float>(static_cast<int>(start.next() * 470) + 155);
        const float y = static_cast<float>(static_cast<int>(start.next() * 450) + 15);
        st::fly(g, plan->keys);
        std::printf("%g %g", x, y);
        for (const st::Key k : plan->keys) {
            const char* c = k == st::Key::up ? "u" : k == st::Key::down ? "d" : k == st::Key::left ? "l"
                          : k == st::Key::right ? "r" : k == st::Key::enter ? "e" : "n";
            std::printf(" %s", c);
        }
        const float v = plan->score.points;
        const bool double_or_bull = plan->score.hitkind == "tupla" || v == 50;
        std::printf(" = %g %s\n", v, plan->score.hitkind.c_str());
        if (!open && !double_or_bull) continue;
        open = true;
        remaining -= v;
        if (remaining == 0) return 0;
    }
    return 1;
}
