// The host: what the device layer needs from the machine it runs on. Three
// implementations exist: a real SDL window (SdlHost, src/host/sdl), the web
// page (WebHost, src/host/web) and a scripted one with virtual time
// (ScriptHost, src/host/script); what they share lives in src/host/logic.
// The host knows nothing of the game; it shows a frame of palette indices,
// delivers keys, tells the time and makes sound.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace zelko::host {

// One key as the PC keyboard buffer holds it: an ordinary key has its
// character (Enter 13, Esc 27, Backspace 8, 'a' 97, 'ä' 132 ...); an extended
// key has character 0 and its scan code ('H' up, 'P' down, 'K' left, 'M' right).
struct KeyPress {
    std::uint8_t ch = 0;
    std::uint8_t scan = 0;
};

inline constexpr KeyPress key_enter{13, 0x1C};
inline constexpr KeyPress key_esc{27, 0x01};
inline constexpr KeyPress key_backspace{8, 0x0E};
inline constexpr KeyPress key_up{0, 'H'};
inline constexpr KeyPress key_down{0, 'P'};
inline constexpr KeyPress key_left{0, 'K'};
inline constexpr KeyPress key_right{0, 'M'};

// What the screen shows now. Graphics modes are their own pixels; text mode
// is rendered by the device as 9x16 cells (720x400). Either way the host gets
// palette indices plus a palette of 6-bit components. The spans point into
// the machine and stay valid until its next change.
struct FrameView {
    int mode = 13;                            // 13, 12 or 0
    int width = 320;                          // pixels
    int height = 200;
    std::span<const std::uint8_t> pixels;     // width*height indices, row by row
    std::span<const std::uint8_t> palette;    // 256 entries of r,g,b, each 0-63
    int palette_size = 256;                   // entries in use (256 or 16)
    // Text mode only: the cell grid, character and attribute per cell.
    int text_cols = 0;
    int text_rows = 0;
    std::span<const std::uint8_t> text_chars;  // text_cols*text_rows each, row by row
    std::span<const std::uint8_t> text_attrs;
    std::uint64_t generation = 0;             // changes whenever anything shown changes
};

// The device side that a host reads from and delivers to.
class Machine {
public:
    virtual const FrameView& frame() = 0;
    virtual void post_key(KeyPress key) = 0;  // a key arrives (the buffer may drop it when full)
protected:
    ~Machine() = default;
};

class Host {
public:
    virtual ~Host() = default;

    virtual void attach(Machine& machine) = 0;

    // Seconds since local midnight, with full resolution (wall clock or virtual).
    virtual double time_of_day() = 0;

    // The program polls the keyboard: deliver what has arrived. `key_waiting`
    // tells whether the buffer already holds a key; when it does not, the host
    // may idle a moment (a key posted meanwhile is what this poll returns).
    virtual void on_poll(bool key_waiting) = 0;
    // The program read the clock; `unchanged` when the reading was the same as
    // the one before, `next_tick` is when the reading next changes.
    virtual void on_clock_read(bool unchanged, double next_tick) = 0;
    // The program waits for a key and the buffer is empty: return once a key
    // has been posted (or the run ends by throwing ProgramEnd).
    virtual void wait_for_key() = 0;

    // Sound: queue a square-wave tone (hz 0: silence) behind what is queued.
    virtual void queue_tone(double hz, double seconds) = 0;
    // Seconds until the sound queued so far has played out.
    virtual double sound_pending() = 0;
    // Let time pass, staying responsive, for up to `seconds` (sound waits).
    virtual void pause(double seconds) = 0;
    // A description of a sound request, for logs ("playnotes o2 c32").
    virtual void sound_note(std::string_view) {}
    // A whole file has been written and renamed into place. A host that keeps
    // the files somewhere else as well (a browser's storage) saves them now;
    // a non-empty result is why that failed, reported like a failed write.
    virtual std::string files_changed(std::string_view /*name*/) { return {}; }
    // The run is ending: last chance to show the final screen.
    virtual void finish(int /*status*/) {}
};

}  // namespace zelko::host
