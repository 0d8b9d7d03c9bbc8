/*
 * Runs a script on a virtual clock that moves with the program's own polls, clock reads, pauses
 * and key waits instead of real time. Those calls carry now_ns_ to deadline_ns_, where run_due
 * carries out commands until a wait puts the deadline ahead again. Once the script has ended, the
 * next of these calls throws ProgramEnd. Shots are kept in memory and, if asked for, written as
 * files; finish adds the final picture and the sound log.
 */
#include "host/script/script_host.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "common/cp437.hpp"
#include "common/program_end.hpp"
#include "host/logic/vga_colour.hpp"

namespace zelko::host {

namespace {

constexpr std::int64_t ns_per_second = 1'000'000'000;
// The virtual time that one poll or one clock read takes: 2000 of them make a second.
constexpr std::int64_t step_ns = 500'000;

std::int64_t to_ns(double seconds) { return std::llround(seconds * static_cast<double>(ns_per_second)); }

// Virtual time stops at the end of its range rather than wrapping round.
std::int64_t later(std::int64_t ns, std::int64_t by) {
    constexpr std::int64_t last = std::numeric_limits<std::int64_t>::max();
    // Comparing with the room left avoids the overflow that adding first could cause.
    return by > last - ns ? last : ns + by;
}
double to_seconds(std::int64_t ns) { return static_cast<double>(ns) / static_cast<double>(ns_per_second); }

// The mask keeps the low four bits, so a whole attribute byte can be passed to get its second
// digit.
char hex_digit(int v) { return "0123456789abcdef"[v & 15]; }

}  // namespace

png::IndexedImage Shot::image() const {
    png::IndexedImage out;
    out.width = width;
    out.height = height;
    out.pixels = pixels;
    int entries = std::clamp(palette_size, 1, 256);
    // An indexed image needs a palette entry for the highest index used: a pixel of 200 raises a
    // palette_size of 16 to 201 entries.
    if (!pixels.empty()) entries = std::max(entries, *std::max_element(pixels.begin(), pixels.end()) + 1);
    out.palette.resize(static_cast<std::size_t>(entries) * 3);
    for (std::size_t i = 0; i < out.palette.size(); ++i) out.palette[i] = scale_6_to_8(palette[i]);
    return out;
}

ScriptHost::ScriptHost(std::string_view script, ScriptOptions options)
    : commands_(parse_script(script)), options_(std::move(options)) {}

void ScriptHost::attach(Machine& machine) { machine_ = &machine; }

// Wraps at midnight: a start at 86399 with 2 seconds elapsed reads 1.
double ScriptHost::now() const { return std::fmod(options_.start_clock + elapsed(), 86400.0); }
double ScriptHost::elapsed() const { return to_seconds(now_ns_); }
double ScriptHost::time_of_day() { return now(); }

void ScriptHost::stop_if_ended() const {
    // The stop flag comes first, so it decides the status when the script has ended as well.
    // ReplayScript tells the two apart by that status.
    if (options_.stop != nullptr && *options_.stop != 0) throw ProgramEnd{ExitStatus::normal};
    if (ended_) throw ProgramEnd{ExitStatus::script_ended};
}

void ScriptHost::advance(std::int64_t ns) {
    stop_if_ended();
    // Commands due inside the step run at their own time, in order.
    const std::int64_t target = later(now_ns_, ns);
    // From 0.9 s, a step of 0.3 s with a deadline at 1.0 s runs the commands at 1.0 and ends at
    // 1.2. A wait among them moves the deadline, and the loop goes round again if that too lies
    // inside the step. If the script ends here, the clock still reaches the target and the next
    // call throws.
    while (!ended_ && deadline_ns_ <= target) {
        now_ns_ = std::max(now_ns_, deadline_ns_);
        run_due();
    }
    now_ns_ = target;
}

void ScriptHost::on_poll(bool key_waiting) {
    advance(step_ns);
    if (key_waiting) {
        quiet_polls_ = 0;
    } else {
        quiet_poll();
    }
}

// A program that only polls an empty keyboard, its screen standing still,
// can see nothing but the next scripted keys: time jumps to the last poll
// before them, on the grid of poll steps, so that the poll that reaches them
// comes exactly when it would have.
void ScriptHost::quiet_poll() {
    if (++quiet_polls_ % idle_polls != 0 || machine_ == nullptr) return;
    // The generation changes with anything shown, so an unchanged one is a
    // screen standing still.
    const std::uint64_t look = machine_->frame().generation;
    if (look == last_look_ && deadline_ns_ > now_ns_) {
        // Taking 1 off before dividing leaves the deadline for the next poll. With 1,200,000 ns to
        // go the jump is 1,000,000, and the next step passes the deadline; with exactly 1,000,000
        // to go it is 500,000, and the next step lands on it.
        now_ns_ += (deadline_ns_ - now_ns_ - 1) / step_ns * step_ns;
    }
    last_look_ = look;
}

void ScriptHost::on_clock_read(bool, double) {
    // A program that reads the clock can see time pass, so it does not count as idle and its time
    // must not be skipped.
    quiet_polls_ = 0;
    advance(step_ns);
}

void ScriptHost::wait_for_key() {
    quiet_polls_ = 0;
    stop_if_ended();
    // Nothing happens until the next commands: jump to them.
    now_ns_ = std::max(now_ns_, deadline_ns_);
    // One batch of commands runs, and the call returns whether or not it posted a key.
    run_due();
}

void ScriptHost::pause(double seconds) {
    quiet_polls_ = 0;
    const std::int64_t ns = to_ns(std::max(0.0, seconds));
    // A positive pause too short for a nanosecond still moves the clock by one, so repeated tiny
    // pauses get somewhere. A pause of zero or less moves nothing but still checks for a stop and
    // runs what is due.
    advance(seconds > 0 ? std::max<std::int64_t>(ns, 1) : 0);
}

void ScriptHost::queue_tone(double hz, double seconds) {
    quiet_polls_ = 0;
    // Tones play one after another: at 1.0 s with sound queued until 1.5 s, a tone of 0.2 s is
    // recorded at 1.5 and moves the end to 1.7.
    const std::int64_t start = std::max(now_ns_, sound_end_ns_);
    sound_end_ns_ = later(start, to_ns(std::max(0.0, seconds)));
    tones_.push_back({to_seconds(start), hz, seconds});
}

double ScriptHost::sound_pending() { return to_seconds(std::max<std::int64_t>(0, sound_end_ns_ - now_ns_)); }

void ScriptHost::sound_note(std::string_view text) {
    char stamp[32];
    // Stamped with the moment the queued sound ends, so that a note falls in line with the tones
    // queued before it.
    std::snprintf(stamp, sizeof stamp, "%.3f ", to_seconds(std::max(now_ns_, sound_end_ns_)));
    sound_log_.push_back(stamp + cp437::to_utf8(text));
}

// Runs the commands that are due now, up to the next wait that lies ahead.
void ScriptHost::run_due() {
    while (!ended_ && deadline_ns_ <= now_ns_) {
        // Reached only when no wait lies ahead, so a wait on the last line is served in full
        // before the script ends.
        if (next_ == commands_.size()) {
            ended_ = true;
            break;
        }
        // The index moves on before the command runs, so a command that throws is not run a second
        // time.
        run(commands_[next_++]);
    }
}

void ScriptHost::run(const ScriptCommand& command) {
    quiet_polls_ = 0;
    switch (command.kind) {
    case ScriptCommand::Kind::keys:
        if (machine_ == nullptr) throw std::logic_error("script host: no machine attached");
        for (const KeyPress key : command.keys) machine_->post_key(key);
        break;
    case ScriptCommand::Kind::wait:
        // Counted from the clock, which advance has set to the old deadline when that lay inside
        // the step. Successive waits therefore add up without the size of the steps creeping in.
        deadline_ns_ = later(now_ns_, to_ns(command.seconds));
        break;
    case ScriptCommand::Kind::shot:
        if (!take_picture(command.name)) {
            std::fprintf(stderr, "script line %d: shot %s: nothing is on the screen yet\n", command.line,
                         command.name.c_str());
        }
        break;
    case ScriptCommand::Kind::text:
        // A script error that only shows while running: reported, and the run goes on.
        if (!take_text(command.name)) {
            std::fprintf(stderr, "script line %d: text %s: the screen is not in text mode\n", command.line,
                         command.name.c_str());
        }
        break;
    case ScriptCommand::Kind::end:
        ended_ = true;
        break;
    }
}

Shot ScriptHost::capture(Shot::Kind kind, const std::string& name) const {
    if (machine_ == nullptr) throw std::logic_error("script host: no machine attached");
    const FrameView& f = machine_->frame();
    Shot shot;
    shot.kind = kind;
    shot.name = name;
    shot.time = elapsed();
    shot.mode = f.mode;
    if (f.mode < 0 || f.width <= 0 || f.height <= 0 || f.pixels.empty() || f.palette.empty()) {
        // A mode of -1 marks a shot without a picture; take_picture and take_text both refuse it.
        shot.mode = -1;
        return shot;
    }
    shot.width = f.width;
    shot.height = f.height;
    // Copied, because the shot has to keep this moment while the machine goes on drawing.
    shot.pixels.assign(f.pixels.begin(), f.pixels.end());
    shot.palette.assign(f.palette.begin(), f.palette.end());
    shot.palette_size = f.palette_size;
    if (f.mode == 0 && !f.text_chars.empty() && !f.text_attrs.empty()) {
        shot.text_cols = f.text_cols;
        shot.text_rows = f.text_rows;
        shot.chars.assign(f.text_chars.begin(), f.text_chars.end());
        shot.attrs.assign(f.text_attrs.begin(), f.text_attrs.end());
    }
    return shot;
}

bool ScriptHost::take_picture(const std::string& name) {
    Shot shot = capture(Shot::Kind::picture, name);
    if (shot.mode < 0) return false;
    if (options_.write_files) {
        try {
            const std::vector<std::uint8_t> bytes = png::encode_indexed(shot.image());
            write_file(name + ".png", std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
        } catch (const png::Error& e) {
            std::fprintf(stderr, "shot %s: %s\n", name.c_str(), e.what());
            // A failed encoding is remembered as failed output, but the shot is still kept in
            // memory below.
            output_failed_ = true;
        }
    }
    shots_.push_back(std::move(shot));
    return true;
}

bool ScriptHost::take_text(const std::string& name) {
    Shot shot = capture(Shot::Kind::text, name);
    if (shot.mode != 0 || shot.chars.empty()) return false;
    std::string out;
    for (int r = 0; r < shot.text_rows; ++r) {
        for (int c = 0; c < shot.text_cols; ++c) out += cp437::to_utf8(shot.chars[static_cast<std::size_t>(r * shot.text_cols + c)]);
        out += '\n';
    }
    // The attributes follow the characters as a second block of rows, two hex digits to a cell:
    // 0x1F becomes 1f.
    for (int r = 0; r < shot.text_rows; ++r) {
        for (int c = 0; c < shot.text_cols; ++c) {
            const std::uint8_t a = shot.attrs[static_cast<std::size_t>(r * shot.text_cols + c)];
            out += hex_digit(a >> 4);
            out += hex_digit(a);
        }
        out += '\n';
    }
    shot.text = std::move(out);
    if (options_.write_files) write_file(name + ".txt", shot.text);
    shots_.push_back(std::move(shot));
    return true;
}

bool ScriptHost::write_file(const std::string& file_name, std::string_view bytes) {
    const std::filesystem::path path = options_.out_dir / file_name;
    // The temporary file lies in the same directory because rename works only within one file
    // system. It replaces the old file in one step, so a reader does not find a half-written one
    // under the final name.
    std::string tmp = (options_.out_dir / ("." + file_name + ".XXXXXX")).string();
    int error = 0;
    const int fd = ::mkstemp(tmp.data());
    if (fd < 0) {
        error = errno;
    } else {
        // The mask can be read only by setting it, so it is put back at once. mkstemp makes a file
        // for its owner alone; fchmod gives it the usual rights, 0644 under a mask of 022.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        if (::fchmod(fd, 0666 & ~mask) != 0) error = errno;
        for (std::size_t done = 0; error == 0 && done < bytes.size();) {
            const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
            // An interrupted write is tried again, and a short one goes on from where it stopped.
            if (n < 0 && errno != EINTR) error = errno;
            if (n > 0) done += static_cast<std::size_t>(n);
        }
        // A delayed write error may first show at close, so it has to be checked before the
        // rename. An earlier error is kept as the one to report.
        if (::close(fd) != 0 && error == 0 && errno != EINTR) error = errno;
        if (error == 0 && ::rename(tmp.c_str(), path.c_str()) != 0) error = errno;
        if (error != 0) ::unlink(tmp.c_str());
    }
    if (error == 0) return true;
    std::fprintf(stderr, "cannot write %s: %s\n", path.string().c_str(), std::strerror(error));
    output_failed_ = true;
    return false;
}

void ScriptHost::finish(int) {
    if (finished_) return;
    // Set before the work, so a second call neither takes another final shot nor writes the log
    // again.
    finished_ = true;
    // The text is tried only after a picture was taken, and outside text mode it is left out
    // without a message.
    if (machine_ != nullptr && take_picture("final")) take_text("final");
    if (options_.write_files) {
        std::string log;
        for (const std::string& line : sound_log_) log += line + '\n';
        write_file("sound.log", log);
    }
}

const Shot* ScriptHost::find_shot(std::string_view name, Shot::Kind kind) const {
    // Searched from the newest back, so a name used twice gives the later shot.
    for (auto it = shots_.rbegin(); it != shots_.rend(); ++it) {
        if (it->name == name && it->kind == kind) return &*it;
    }
    return nullptr;
}

}  // namespace zelko::host
