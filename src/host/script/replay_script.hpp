// The runner's view of a replay: a script of `wait`, `shot` and `text`
// lines run against the recording's time, photographing what the replay
// showed at each moment, with the sound log of the tones it played. The
// script host does the work, on the frame last shown (a KeptFrame) and on a
// clock that the replay moves: `wait` counts the recording's time from the
// program's start, and the shots, texts, final.png and sound.log are those
// of a scripted run.
#pragma once

#include <string_view>

#include "host/logic/replay_host.hpp"
#include "host/script/script_host.hpp"

namespace zelko::host {

class ReplayScript final : public ReplayWatcher {
public:
    // `options.start_clock` should be the recording's start. Throws
    // ScriptError for a bad script, and for a `key`, `type` or `end` line,
    // which a replay cannot have: its keys are the recording's.
    ReplayScript(std::string_view script, ScriptOptions options);

    void attach(Machine& shown) override { host_.attach(shown); }
    void time_passes(double elapsed) override { run_to(elapsed); }
    void tone(double hz, double seconds) override { host_.queue_tone(hz, seconds); }
    void note(std::string_view text) override { host_.sound_note(text); }
    // Runs the script to the end of the replay, then writes final.png (and
    // final.txt) and sound.log.
    void finish(int status, double elapsed) override;

    const ScriptHost& script() const { return host_; }

private:
    void run_to(double elapsed);

    ScriptHost host_;
    long long run_us_ = 0;  // how far the script has run, in the recording's microseconds
    bool done_ = false;     // the script's lines are all run
};

}  // namespace zelko::host
