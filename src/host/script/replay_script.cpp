#include "host/script/replay_script.hpp"

#include <cmath>
#include <string>

#include "common/program_end.hpp"

namespace zelko::host {

namespace {

// The script with its keys refused. A last wait keeps the script host's
// clock running after the user's lines, for the sound log's times.
std::string checked(std::string_view script) {
    for (const ScriptCommand& c : parse_script(script)) {
        if (c.kind == ScriptCommand::Kind::keys || c.kind == ScriptCommand::Kind::end) {
            throw ScriptError(c.line, "a replay's script holds only wait, shot and text lines: the keys are the recording's");
        }
    }
    std::string out(script);
    if (!out.empty() && out.back() != '\n') out += '\n';
    return out + "wait 1000000\n";
}

}  // namespace

ReplayScript::ReplayScript(std::string_view script, ScriptOptions options) : host_(checked(script), std::move(options)) {}

void ReplayScript::run_to(double elapsed) {
    const long long target = std::llround(elapsed * 1e6);
    if (done_ || target <= run_us_) return;
    const double seconds = static_cast<double>(target - run_us_) / 1e6;
    run_us_ = target;
    try {
        host_.pause(seconds);
    } catch (const ProgramEnd& end) {
        if (end.status != ExitStatus::script_ended) throw;  // a stop signal
        done_ = true;
    }
}

void ReplayScript::finish(int status, double elapsed) {
    try {
        run_to(elapsed);
    } catch (const ProgramEnd&) {
    }
    host_.finish(status);
}

}  // namespace zelko::host
