// Animated GIF pictures of what was shown, with giflib. The VGA's palette of
// at most 256 colours is what a GIF holds, so every frame keeps its palette
// indices and its colours exactly as the runner's PNG shots give them
// (6-bit components scaled by scale_6_to_8).
//
// Each frame is at its mode's own size; the logical screen is the largest of
// them, and a smaller frame after a larger one is drawn with the rest of the
// screen black. After the first frame only the rectangle that changed is
// stored (all of the frame when its size or palette changed); nothing is
// interlaced and the GIF plays once, ending on its last frame.
//
// Delays: a frame lasts from its own time to the next frame's, in
// hundredths of a second counted from the first frame with the rounding
// carried over, so the delays add up to the whole length. A frame that would
// last no hundredth is left out (the next one replaces it); the last lasts
// to the end given, at least one hundredth.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <vector>

#include "host/host.hpp"

namespace zelko::host::gif {

struct Error : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class Writer {
public:
    Writer();
    ~Writer();
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    // The frame `f` is shown from `seconds` on (seconds of the run, never
    // going back). A frame without pixels is ignored.
    void add(const FrameView& f, double seconds);
    // The last frame lasts until `seconds`; the GIF file's bytes. Throws
    // Error when no frame was added or giflib fails.
    std::vector<std::uint8_t> finish(double seconds);
    // Frames written so far (the one waiting for its delay not counted).
    int frames() const { return frames_; }

private:
    struct Picture {
        int width = 0, height = 0;
        std::vector<std::uint8_t> pixels;
        std::vector<std::uint8_t> colours;  // r,g,b of 8 bits; a power of two of entries, 2 to 256
        long long start_cs = 0;             // hundredths from the first frame
        bool same_as(const Picture& other) const;
    };
    void write(Picture& p, long long delay_cs);  // takes p's pixels
    void open(const Picture& first);

    struct Gif;
    Gif* gif_ = nullptr;
    bool any_ = false;
    double first_seconds_ = 0;
    Picture pending_;     // shown, waiting for the next frame to know its delay
    bool have_pending_ = false;
    Picture shown_;       // the last frame written, as it is on the GIF's screen
    bool have_shown_ = false;
    std::vector<std::uint8_t> global_;  // the global colour table
    int screen_w_ = 0, screen_h_ = 0;
    int frames_ = 0;
};

// The colours of a frame as a GIF colour table: the palette entries in use
// (and any a pixel uses beyond them) scaled to 8 bits, padded to a power of two.
std::vector<std::uint8_t> colour_table(const FrameView& f);

}  // namespace zelko::host::gif
