// The scripted host: virtual time, keys from a script, screenshots and a
// sound log. It runs the real program as fast as the machine allows and gives
// the same screens, byte for byte, on every run.
//
// The script's lines are in script_parser.hpp; key, type, shot and text
// take no time, and after a wait the following commands run once its
// virtual time has passed.
//
// Virtual time: every poll and every clock read moves it on by 0.5 ms; a key
// wait with an empty buffer jumps to the end of the current wait; a sound
// wait passes exactly the sound's time. A program that only polls an empty
// keyboard (1000 polls in a row with no clock read, sound or command between
// them, ending on the screen of the last such look) jumps too, to the last
// poll before the next scripted moment, so a long wait in a menu takes no
// real time. Virtual time stops at
// the largest count of nanoseconds instead of overflowing. When the commands
// run out (or at `end`) the next poll, clock read, key wait or pause ends the
// run with ProgramEnd{ExitStatus::script_ended}; once the stop flag is set
// (a signal to the runner) it ends with ProgramEnd{ExitStatus::normal}.
//
// Output files (shots, texts, the sound log) are written to a temporary file
// in the out folder and renamed into place, so a link planted under the name
// is replaced, never followed. One that cannot be written is reported on
// standard error and output_failed() tells so afterwards.
//
// The keyboard buffer holds 15 keys like the PC's; a longer `key` or `type`
// line loses the rest, so split long texts with short waits.
#pragma once

#include <csignal>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "host/host.hpp"
#include "host/logic/png.hpp"
#include "host/script/script_parser.hpp"

namespace zelko::host {

struct ScriptOptions {
    std::filesystem::path out_dir = ".";  // where shots and sound.log go
    bool write_files = false;             // false: keep everything in memory only
    double start_clock = 12 * 3600.0;     // time of day when the run starts, seconds
    // Set (by a signal handler) to end the run as a closed window would.
    const volatile std::sig_atomic_t* stop = nullptr;
};

// One picture of the screen as a `shot`, a `text` or the final screen took it.
struct Shot {
    enum class Kind { picture, text };
    Kind kind = Kind::picture;
    std::string name;
    double time = 0;   // virtual seconds since the run started
    int mode = 0;      // 13, 12 or 0
    int width = 0;     // the frame's size: 320x200, 640x480 or 720x400
    int height = 0;
    std::vector<std::uint8_t> pixels;   // width*height palette indices
    std::vector<std::uint8_t> palette;  // all 256 entries, r,g,b of 6 bits each
    int palette_size = 0;               // entries in use
    // Text mode only: the cell grid.
    int text_cols = 0;
    int text_rows = 0;
    std::vector<std::uint8_t> chars;
    std::vector<std::uint8_t> attrs;
    std::string text;  // Kind::text: the contents of NAME.txt

    // The picture as NAME.png holds it: the pixels, and the first
    // palette_size palette entries scaled to 8 bits (more, should a pixel
    // use an index beyond them, so the file stays valid).
    png::IndexedImage image() const;
};

// A tone as the program queued it (hz 0: silence).
struct ToneRecord {
    double start = 0;  // virtual seconds since the run started, when it starts sounding
    double hz = 0;
    double seconds = 0;
};

class ScriptHost final : public Host {
public:
    // Throws ScriptError for a bad script.
    explicit ScriptHost(std::string_view script, ScriptOptions options = {});

    void attach(Machine& machine) override;
    double time_of_day() override;
    void on_poll(bool found_key) override;
    void on_clock_read(bool unchanged, double next_tick) override;
    void wait_for_key() override;
    void queue_tone(double hz, double seconds) override;
    double sound_pending() override;
    void pause(double seconds) override;
    // Logs the request with the time its sound starts: at once, or when the
    // sound queued before it has played out.
    void sound_note(std::string_view text) override;
    // Takes the final screen (`final`, and its text when in text mode) and,
    // when writing files, writes sound.log. Only the first call counts.
    void finish(int status) override;

    static constexpr double step_seconds = 0.0005;  // per poll and per clock read
    static constexpr int idle_polls = 1000;          // quiet polls between two looks at the screen

    double now() const;      // time of day, seconds since midnight
    double elapsed() const;  // virtual seconds since the run started
    bool script_ended() const { return ended_; }
    // A shot, text or the sound log could not be written (write_files only).
    bool output_failed() const { return output_failed_; }
    const std::vector<std::string>& sound_log() const { return sound_log_; }
    const std::vector<ToneRecord>& tones() const { return tones_; }
    const std::vector<Shot>& shots() const { return shots_; }
    // The last shot of that name and kind, or nullptr.
    const Shot* find_shot(std::string_view name, Shot::Kind kind = Shot::Kind::picture) const;

private:
    void advance(std::int64_t ns);
    void quiet_poll();
    void run_due();
    void stop_if_ended() const;
    void run(const ScriptCommand& command);
    bool take_picture(const std::string& name);
    bool take_text(const std::string& name);
    Shot capture(Shot::Kind kind, const std::string& name) const;
    bool write_file(const std::string& file_name, std::string_view bytes);

    std::vector<ScriptCommand> commands_;
    ScriptOptions options_;
    Machine* machine_ = nullptr;
    std::size_t next_ = 0;           // next command to run
    std::int64_t now_ns_ = 0;        // virtual time since the start
    std::int64_t deadline_ns_ = 0;   // when the next commands are due
    std::int64_t sound_end_ns_ = 0;  // when the queued sound has played out
    bool ended_ = false;
    bool finished_ = false;
    bool output_failed_ = false;
    int quiet_polls_ = 0;                 // polls of an empty keyboard with nothing else between
    std::uint64_t last_look_ = 0;  // the frame generation at the last look during quiet polls
    std::vector<std::string> sound_log_;
    std::vector<ToneRecord> tones_;
    std::vector<Shot> shots_;
};

}  // namespace zelko::host
