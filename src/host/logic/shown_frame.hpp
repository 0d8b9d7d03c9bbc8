// What a host last put on screen, so that the next present converts and hands
// over only what changed: the frame's shape, palette and pixels as shown, and
// the generation they came from. Pure logic, shared by the window and the page.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "host/host.hpp"
#include "host/logic/sharp_scale.hpp"

namespace zelko::host {

class ShownFrame {
public:
    // What of a frame is to be drawn: the boxes of source pixels that differ
    // from what is shown, or (whole) the frame from edge to edge.
    struct Changes {
        bool whole = false;
        std::vector<Rect> boxes;
        // Nothing to draw: the frame was drawn again as it was shown.
        bool none() const { return !whole && boxes.empty(); }
    };

    // A frame a host can show: some pixels, all of them there, and the
    // palette entries it uses.
    static bool complete(const FrameView& f);

    // Nothing counts as shown any more (another machine, a lost picture).
    void forget() { any_ = false; }
    bool any() const { return any_; }
    // `f` is the very frame shown last.
    bool current(const FrameView& f) const { return any_ && f.generation == generation_; }

    // What of the complete frame `f` differs from what is shown. Whole when
    // `whole` is asked for or nothing comparable is shown (nothing yet, another
    // mode, size or palette). When nothing differs the frame counts as shown.
    Changes changes(const FrameView& f, bool whole = false);
    // Draws `c` of `f` from edge to edge instead.
    static void make_whole(const FrameView& f, Changes& c);
    // `f` is now shown, after drawing `c` of it.
    void record(const FrameView& f, const Changes& c);

    // The frame as shown: w x h palette indices, r,g,b triples of 0-63.
    std::span<const std::uint8_t> pixels() const { return pixels_; }
    std::span<const std::uint8_t> palette() const { return palette_; }
    int width() const { return width_; }
    int height() const { return height_; }

private:
    bool any_ = false;
    std::uint64_t generation_ = 0;
    int mode_ = -1, width_ = 0, height_ = 0;
    std::vector<std::uint8_t> pixels_;
    std::vector<std::uint8_t> palette_;
};

}  // namespace zelko::host
