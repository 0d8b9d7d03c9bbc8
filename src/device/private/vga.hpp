// The state behind the device operations: one software VGA with its key
// buffer, clock, generator, speaker and file channels. Internal to src/device.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "host/host.hpp"

namespace zelko::device::fonts {
extern const unsigned char vga8x8[256 * 8];
extern const unsigned char vga8x16[256 * 16];
}  // namespace zelko::device::fonts

namespace zelko::device::detail {

struct Channel {
    bool writing = false;
    std::string name;
    std::string data;    // the whole file when reading; what was written so far when writing
    std::size_t pos = 0; // read position
    bool cut = false;    // reading: the file goes on beyond the most any data file needs
};

// A data folder this run holds the advisory lock on (through an open
// descriptor of the folder itself, closed, and so released, with it).
class HeldFolder {
public:
    HeldFolder(int fd, std::uint64_t device, std::uint64_t inode) : fd_(fd), device_(device), inode_(inode) {}
    HeldFolder(HeldFolder&& other) noexcept : fd_(std::exchange(other.fd_, -1)), device_(other.device_), inode_(other.inode_) {}
    HeldFolder& operator=(HeldFolder&& other) noexcept;
    HeldFolder(const HeldFolder&) = delete;
    HeldFolder& operator=(const HeldFolder&) = delete;
    ~HeldFolder();

    bool is(std::uint64_t device, std::uint64_t inode) const { return device == device_ && inode == inode_; }

private:
    int fd_;
    std::uint64_t device_, inode_;
};

struct Vga final : host::Machine {
    host::Host* host = nullptr;

    // Display.
    int mode = -1;
    int width = 0, height = 0;        // graphics pixels
    int cols = 80, rows = 25;         // text grid
    int cell_height = 16;             // 8 in mode 13
    int mode0_cols = 80;              // text mode keeps its width across mode changes
    std::vector<std::uint8_t> pixels; // graphics modes
    std::vector<std::uint8_t> chars, attrs;  // text mode
    std::array<std::uint8_t, 256 * 3> pal{};
    int palette_size = 256;
    int row = 1, col = 1;             // cursor; col == cols + 1 means the row is full
    int fg = 15, bg = 0;
    std::uint64_t generation = 1;

    // The text mode picture as the host gets it.
    std::vector<std::uint8_t> text_pixels;
    std::uint64_t rendered = 0;
    host::FrameView view;

    // Keyboard.
    std::deque<host::KeyPress> keys;
    std::optional<std::uint8_t> pending_scan;

    // Clock and generator.
    std::optional<float> last_clock;
    std::uint32_t rng = 327680;

    // Speaker.
    int octave = 4;
    int note_length = 4;
    int tempo = 120;
    double articulation = 7.0 / 8.0;

    // Files.
    std::map<int, Channel> channels;
    std::vector<HeldFolder> folders;  // locked for the rest of the run (released by run() and install())
    std::set<std::string> settled;    // files whose journal and leftovers this run has seen to

    bool in_fatal = false;

    const host::FrameView& frame() override;
    void post_key(host::KeyPress key) override;
};

inline Vga the_vga;
inline Vga& vga() { return the_vga; }
host::Host& the_host();

// Marks what is shown as changed.
inline void changed() { ++vga().generation; }

[[noreturn]] void illegal();  // "Illegal function call"

[[noreturn]] void overflow();  // "Overflow"

// The fatal error report with a further line under the message (on the
// screen and on standard error), such as a temporary file it leaves behind.
[[noreturn]] void fatal_report(const std::string& message, const std::string& file, const std::string& note);

// Releases the locks on the data folders (the run is over).
void release_folders();

// A coordinate or other whole number from a program float: rounded to the
// nearest integer, ties to even. Values beyond 16 bits (and NaN) are an overflow.
inline int whole(float value) {
    if (!(value >= -32767.5f && value <= 32767.5f)) overflow();
    return static_cast<int>(std::lrint(value));
}

}  // namespace zelko::device::detail
