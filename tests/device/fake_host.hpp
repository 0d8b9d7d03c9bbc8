// A minimal host for device tests: time moves a fixed step on every poll and
// clock read, keys come from a list, sound requests are recorded.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "common/program_end.hpp"
#include "device/machine.hpp"
#include "host/host.hpp"

namespace zelko::testing {

struct Tone {
    double hz;
    double seconds;
};

class FakeHost final : public host::Host {
public:
    double now = 43200.0;
    double step = 0.0005;
    std::deque<host::KeyPress> keys;  // delivered one per wait, or all at the next poll
    std::vector<Tone> tones;
    std::vector<std::string> notes;
    double sound_end = 0;
    int polls = 0;

    void attach(host::Machine& m) override { machine = &m; }
    double time_of_day() override { return now; }
    void on_poll(bool) override {
        ++polls;
        now += step;
        deliver();
    }
    void on_clock_read(bool, double) override { now += step; }
    void wait_for_key() override {
        if (keys.empty()) throw ProgramEnd{ExitStatus::script_ended};
        machine->post_key(keys.front());
        keys.pop_front();
    }
    void queue_tone(double hz, double seconds) override {
        tones.push_back({hz, seconds});
        sound_end = std::max(sound_end, now) + seconds;
    }
    double sound_pending() override { return std::max(0.0, sound_end - now); }
    void pause(double seconds) override { now += seconds; }
    void sound_note(std::string_view text) override { notes.emplace_back(text); }

    void deliver() {
        while (!keys.empty()) {
            machine->post_key(keys.front());
            keys.pop_front();
        }
    }

private:
    host::Machine* machine = nullptr;
};

}  // namespace zelko::testing
