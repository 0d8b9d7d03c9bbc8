// The device layer's own face toward main, the hosts and the tests: which
// host the devices talk to, and read access to the software VGA behind the
// program's operations. The program itself never includes this.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "host/host.hpp"

namespace zelko::device {

// Resets every device to its power-on state (no mode set, generator at its
// fixed start, empty key buffer, no open file) and attaches the host. Call
// before each run.
void install(host::Host& host);

// One whole run: installs the host, runs `program`, and returns the status it
// ended with (ProgramEnd), or `returned` when it simply returns; any other
// exception ends in the fatal report. SIGXFSZ is ignored (a file size limit
// fails the write instead), and the data folder's lock is released at the
// end. The host's finish() is called with that status either way.
int run(host::Host& host, const std::function<void()>& program, int returned = -1);

// Whether the run plays in the player's own folder, which the next start
// fills again with any delivered file it lacks. Then the fatal report for a
// file there that cannot be read also says, on standard error, how to get the
// delivered one back. Off unless main says so; it outlasts install().
void set_files_come_back(bool on);

// The software VGA, for tests and hosts.
int mode();                         // 13, 12, 0, or -1 before the first setmode
int width();                        // pixels of the graphics modes (text mode: 720x400 rendering)
int height();
int text_rows();
int text_columns();
int pixel(int x, int y);            // palette index, -1 off screen (graphics modes)
std::uint8_t cell_char(int row, int column);  // 1-based
std::uint8_t cell_attr(int row, int column);
int cursor_row();
int cursor_column();
int text_foreground();
int text_background();
struct Rgb {
    int r, g, b;  // 0-63
    bool operator==(const Rgb&) const = default;
};
Rgb palette(int index);
const host::FrameView& frame();     // what the host shows (renders text mode)
std::string row_text(int row);      // one text row's characters (code page 437), trailing blanks kept

// The fonts compiled in from the VGA BIOS (8x8 for mode 13, 8x16 otherwise).
std::span<const std::uint8_t, 256 * 8> font8x8();    // 256 glyphs of 8 bytes, top row first, bit 7 leftmost
std::span<const std::uint8_t, 256 * 16> font8x16();  // 256 glyphs of 16 bytes

}  // namespace zelko::device
