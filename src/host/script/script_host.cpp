#include "host/script/script_host.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <optional>

#include "common/cp437.hpp"
#include "common/program_end.hpp"
#include "host/logic/vga_colour.hpp"

namespace zelko::host {

namespace {

constexpr std::int64_t ns_per_second = 1'000'000'000;
constexpr std::int64_t step_ns = 500'000;
constexpr double longest_wait = 1e6;  // seconds; keeps virtual time far from overflow

std::int64_t to_ns(double seconds) { return std::llround(seconds * static_cast<double>(ns_per_second)); }

// Virtual time stops at the end of its range rather than wrapping round.
std::int64_t later(std::int64_t ns, std::int64_t by) {
    constexpr std::int64_t last = std::numeric_limits<std::int64_t>::max();
    return by > last - ns ? last : ns + by;
}
double to_seconds(std::int64_t ns) { return static_cast<double>(ns) / static_cast<double>(ns_per_second); }

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// Splits off the next word at `pos`; empty at the end of the line.
std::string_view next_word(std::string_view line, std::size_t& pos) {
    while (pos < line.size() && is_blank(line[pos])) ++pos;
    const std::size_t start = pos;
    while (pos < line.size() && !is_blank(line[pos])) ++pos;
    return line.substr(start, pos - start);
}

// The words of the rest of the line, up to a word starting with '#'.
std::vector<std::string_view> words_of(std::string_view line, std::size_t pos) {
    std::vector<std::string_view> words;
    for (std::string_view w = next_word(line, pos); !w.empty() && w[0] != '#'; w = next_word(line, pos)) {
        words.push_back(w);
    }
    return words;
}

// One UTF-8 character as its code page 437 key, if it is exactly one
// character with a byte in the code page.
std::optional<std::uint8_t> single_character(std::string_view text) {
    std::size_t pos = 0;
    const char32_t cp = cp437::decode_utf8(text, pos);
    if (pos != text.size() || cp == 0xFFFD) return std::nullopt;
    return cp437::from_unicode(cp);
}

std::optional<KeyPress> key_named(std::string_view name) {
    static constexpr struct {
        std::string_view name;
        KeyPress key;
    } named[] = {{"up", key_up},       {"down", key_down},           {"left", key_left},
                 {"right", key_right}, {"enter", key_enter},         {"esc", key_esc},
                 {"backspace", key_backspace}, {"space", KeyPress{' ', 0}}};
    for (const auto& n : named) {
        if (n.name == name) return n.key;
    }
    if (const auto ch = single_character(name); ch && *ch != 0) return KeyPress{*ch, 0};
    return std::nullopt;
}

std::string quoted(std::string_view s) { return "'" + std::string(s) + "'"; }

ScriptCommand parse_line(std::string_view line, int number) {
    std::size_t pos = 0;
    const std::string_view word = next_word(line, pos);
    ScriptCommand command;
    command.line = number;
    if (word == "type") {
        // The text is the rest of the line after the one blank that ends the
        // command word; further blanks are space keys.
        const std::string_view text = pos < line.size() ? line.substr(pos + 1) : std::string_view{};
        if (text.empty()) throw ScriptError(number, "type: missing text");
        command.kind = ScriptCommand::Kind::keys;
        for (std::size_t i = 0; i < text.size();) {
            const std::size_t start = i;
            const char32_t cp = cp437::decode_utf8(text, i);
            const auto ch = cp == 0xFFFD ? std::nullopt : cp437::from_unicode(cp);
            if (!ch || *ch == 0) {
                throw ScriptError(number, "type: " + quoted(text.substr(start, i - start)) + " is not a code page 437 character");
            }
            command.keys.push_back(KeyPress{*ch, 0});
        }
        return command;
    }
    const std::vector<std::string_view> args = words_of(line, pos);
    auto expect_one = [&](std::string_view what) {
        if (args.empty()) throw ScriptError(number, std::string(word) + ": missing " + std::string(what));
        if (args.size() > 1) throw ScriptError(number, std::string(word) + ": unexpected " + quoted(args[1]));
        return args[0];
    };
    if (word == "key") {
        if (args.empty()) throw ScriptError(number, "key: missing key name");
        command.kind = ScriptCommand::Kind::keys;
        for (std::string_view name : args) {
            const auto key = key_named(name);
            if (!key) throw ScriptError(number, "key: bad key name " + quoted(name));
            command.keys.push_back(*key);
        }
    } else if (word == "wait") {
        const std::string_view text = expect_one("number of seconds");
        double seconds = 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
        if (error != std::errc{} || end != text.data() + text.size() || !std::isfinite(seconds) || seconds < 0 ||
            seconds > longest_wait) {
            throw ScriptError(number, "wait: bad number " + quoted(text));
        }
        command.kind = ScriptCommand::Kind::wait;
        command.seconds = seconds;
    } else if (word == "shot" || word == "text") {
        command.kind = word == "shot" ? ScriptCommand::Kind::shot : ScriptCommand::Kind::text;
        command.name = std::string(expect_one("name"));
        // The name is a file in the out folder, never a way out of it.
        // ((quoted) in parentheses: a std::string argument would otherwise
        // bring in std::quoted by argument-dependent lookup.)
        if (command.name.find('/') != std::string::npos || command.name.find("..") != std::string::npos) {
            throw ScriptError(number, std::string(word) + ": " + (quoted)(command.name) +
                                          " is not a plain file name (no '/' and no '..')");
        }
    } else if (word == "end") {
        if (!args.empty()) throw ScriptError(number, "end: unexpected " + quoted(args[0]));
        command.kind = ScriptCommand::Kind::end;
    } else {
        throw ScriptError(number, "unknown command " + quoted(word));
    }
    return command;
}

char hex_digit(int v) { return "0123456789abcdef"[v & 15]; }

}  // namespace

ScriptError::ScriptError(int line_number, std::string text)
    : std::runtime_error("line " + std::to_string(line_number) + ": " + text), line(line_number), message(std::move(text)) {}

std::vector<ScriptCommand> parse_script(std::string_view script) {
    std::vector<ScriptCommand> commands;
    int number = 0;
    std::size_t start = 0;
    while (start < script.size()) {
        std::size_t end = script.find('\n', start);
        if (end == std::string_view::npos) end = script.size();
        std::string_view line = script.substr(start, end - start);
        start = end + 1;
        ++number;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        std::size_t pos = 0;
        const std::string_view first = next_word(line, pos);
        if (first.empty() || first[0] == '#') continue;
        commands.push_back(parse_line(line, number));
    }
    return commands;
}

png::IndexedImage Shot::image() const {
    png::IndexedImage out;
    out.width = width;
    out.height = height;
    out.pixels = pixels;
    int entries = std::clamp(palette_size, 1, 256);
    if (!pixels.empty()) entries = std::max(entries, *std::max_element(pixels.begin(), pixels.end()) + 1);
    out.palette.resize(static_cast<std::size_t>(entries) * 3);
    for (std::size_t i = 0; i < out.palette.size(); ++i) out.palette[i] = scale_6_to_8(palette[i]);
    return out;
}

ScriptHost::ScriptHost(std::string_view script, ScriptOptions options)
    : commands_(parse_script(script)), options_(std::move(options)) {}

void ScriptHost::attach(Machine& machine) { machine_ = &machine; }

double ScriptHost::now() const { return std::fmod(options_.start_clock + elapsed(), 86400.0); }
double ScriptHost::elapsed() const { return to_seconds(now_ns_); }
double ScriptHost::time_of_day() { return now(); }

void ScriptHost::stop_if_ended() const {
    if (options_.stop != nullptr && *options_.stop != 0) throw ProgramEnd{ExitStatus::normal};
    if (ended_) throw ProgramEnd{ExitStatus::script_ended};
}

void ScriptHost::advance(std::int64_t ns) {
    stop_if_ended();
    // Commands due inside the step run at their own time, in order.
    const std::int64_t target = later(now_ns_, ns);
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
        now_ns_ += (deadline_ns_ - now_ns_ - 1) / step_ns * step_ns;
    }
    last_look_ = look;
}

void ScriptHost::on_clock_read(bool, double) {
    quiet_polls_ = 0;
    advance(step_ns);
}

void ScriptHost::wait_for_key() {
    quiet_polls_ = 0;
    stop_if_ended();
    // Nothing happens until the next commands: jump to them.
    now_ns_ = std::max(now_ns_, deadline_ns_);
    run_due();
}

void ScriptHost::pause(double seconds) {
    quiet_polls_ = 0;
    const std::int64_t ns = to_ns(std::max(0.0, seconds));
    advance(seconds > 0 ? std::max<std::int64_t>(ns, 1) : 0);
}

void ScriptHost::queue_tone(double hz, double seconds) {
    quiet_polls_ = 0;
    const std::int64_t start = std::max(now_ns_, sound_end_ns_);
    sound_end_ns_ = later(start, to_ns(std::max(0.0, seconds)));
    tones_.push_back({to_seconds(start), hz, seconds});
}

double ScriptHost::sound_pending() { return to_seconds(std::max<std::int64_t>(0, sound_end_ns_ - now_ns_)); }

void ScriptHost::sound_note(std::string_view text) {
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%.3f ", to_seconds(std::max(now_ns_, sound_end_ns_)));
    sound_log_.push_back(stamp + cp437::to_utf8(text));
}

// Runs the commands that are due now, up to the next wait that lies ahead.
void ScriptHost::run_due() {
    while (!ended_ && deadline_ns_ <= now_ns_) {
        if (next_ == commands_.size()) {
            ended_ = true;
            break;
        }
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
        shot.mode = -1;
        return shot;
    }
    shot.width = f.width;
    shot.height = f.height;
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
    std::string tmp = (options_.out_dir / ("." + file_name + ".XXXXXX")).string();
    int error = 0;
    const int fd = ::mkstemp(tmp.data());
    if (fd < 0) {
        error = errno;
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        if (::fchmod(fd, 0666 & ~mask) != 0) error = errno;
        for (std::size_t done = 0; error == 0 && done < bytes.size();) {
            const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
            if (n < 0 && errno != EINTR) error = errno;
            if (n > 0) done += static_cast<std::size_t>(n);
        }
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
    finished_ = true;
    if (machine_ != nullptr && take_picture("final")) take_text("final");
    if (options_.write_files) {
        std::string log;
        for (const std::string& line : sound_log_) log += line + '\n';
        write_file("sound.log", log);
    }
}

const Shot* ScriptHost::find_shot(std::string_view name, Shot::Kind kind) const {
    for (auto it = shots_.rbegin(); it != shots_.rend(); ++it) {
        if (it->name == name && it->kind == kind) return &*it;
    }
    return nullptr;
}

}  // namespace zelko::host
