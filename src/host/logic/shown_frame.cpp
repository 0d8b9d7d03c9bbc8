/*
 * Keeps a copy of the frame last shown and compares the next one with it, so that a small change
 * costs a few boxes. A frame should pass complete first, since changes and record cut its spans to
 * the computed lengths without a check. What changes returns is drawn and then handed to record
 * with the same frame, which brings the copy up to date for the next comparison.
 */
#include "host/logic/shown_frame.hpp"

#include <algorithm>
#include <cstddef>

namespace zelko::host {

namespace {

std::size_t pixel_count(const FrameView& f) {
    return static_cast<std::size_t>(f.width) * static_cast<std::size_t>(f.height);
}

std::size_t palette_bytes(const FrameView& f) { return static_cast<std::size_t>(f.palette_size) * 3; }

}  // namespace

bool ShownFrame::complete(const FrameView& f) {
    return f.width > 0 && f.height > 0 && f.palette_size > 0 && f.pixels.size() >= pixel_count(f) &&
           f.palette.size() >= palette_bytes(f);
}

ShownFrame::Changes ShownFrame::changes(const FrameView& f, bool whole) {
    Changes c;
    // (Iterator forms of the algorithms: the browser build's library has no
    // std::ranges ones.)
    const std::span<const std::uint8_t> palette = f.palette.first(palette_bytes(f));
    // Giving both ends of both ranges makes equal compare the lengths too, so a palette with more
    // or fewer entries is a different one.
    const bool comparable = any_ && f.mode == mode_ && f.width == width_ && f.height == height_ &&
                            std::equal(palette_.begin(), palette_.end(), palette.begin(), palette.end());
    if (whole || !comparable) {
        make_whole(f, c);
        return c;
    }
    c.boxes = changed_boxes(pixels_, f.pixels.first(pixel_count(f)), f.width, f.height);
    // The picture is the same under a new number. Taking the number over lets current answer true
    // for this frame without comparing its pixels again.
    if (c.boxes.empty()) generation_ = f.generation;
    return c;
}

void ShownFrame::make_whole(const FrameView& f, Changes& c) {
    c.whole = true;
    c.boxes = {Rect{0, 0, f.width, f.height}};
}

void ShownFrame::record(const FrameView& f, const Changes& c) {
    const std::span<const std::uint8_t> pixels = f.pixels.first(pixel_count(f));
    // The boxes are patched into the copy in place, which needs a copy of the same size.
    if (c.whole || pixels_.size() != pixels.size()) {
        pixels_.assign(pixels.begin(), pixels.end());
    } else {
        // Only the drawn boxes differ from the frame as it was shown.
        const auto width = static_cast<std::size_t>(f.width);
        for (const Rect& box : c.boxes) {
            for (int y = box.y; y < box.y + box.h; ++y) {
                // With a width of 320, a box at x 8 and y 2 starts at index 648.
                const std::size_t at = static_cast<std::size_t>(y) * width + static_cast<std::size_t>(box.x);
                const auto row = pixels.subspan(at, static_cast<std::size_t>(box.w));
                std::copy(row.begin(), row.end(), pixels_.begin() + static_cast<std::ptrdiff_t>(at));
            }
        }
    }
    const std::span<const std::uint8_t> palette = f.palette.first(palette_bytes(f));
    palette_.assign(palette.begin(), palette.end());
    any_ = true;
    generation_ = f.generation;
    mode_ = f.mode;
    width_ = f.width;
    height_ = f.height;
}

}  // namespace zelko::host
