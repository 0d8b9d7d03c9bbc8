// Where the picture goes in the window and how it is scaled there: the
// largest 4:3 area with black bars around it, the window's first size, and
// the sharp scaler (nearest to a whole multiple, then smooth to the area's
// size) with the finder of the boxes that changed between two frames.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

namespace zelko::host {

struct Rect {
    int x = 0, y = 0, w = 0, h = 0;
    bool operator==(const Rect&) const = default;
};

// The largest 4:3 area centred in an output of out_w x out_h pixels; the rest
// stays black (bars left and right, or above and below).
Rect fit_4x3(int out_w, int out_h);

// The window's first size: 960x720, or the largest 4:3 size that fits in
// nine tenths of the usable display area when that is smaller.
Rect initial_window(int usable_w, int usable_h);

// Whole-number enlargement of one axis for the sharp first stage: the
// smallest multiple of the source that covers the target, so that the smooth
// second stage only shrinks (by less than half) and every source pixel keeps
// a crisp block of its own.
int prescale(int src, int dst);

// Sharp scaling on one axis, worked out per output pixel: the source pixel
// enlarged by the whole factor and then sampled linearly at the output's
// size. Most output pixels come from one source pixel (b == a); only those
// on a boundary blend two, by w/256 toward b.
struct AxisMap {
    std::vector<int> a, b;
    std::vector<std::uint32_t> w;
};
AxisMap sharp_axis(int src, int dst);

// Blends two 32-bit pixels of four 8-bit channels, w/256 of the way to `to`.
inline std::uint32_t blend(std::uint32_t from, std::uint32_t to, std::uint32_t w) {
    if (w == 0) return from;
    const std::uint32_t v = 256 - w;
    const std::uint32_t lo = (((from & 0x00FF00FFu) * v + (to & 0x00FF00FFu) * w) >> 8) & 0x00FF00FFu;
    const std::uint32_t hi = (((from >> 8) & 0x00FF00FFu) * v + ((to >> 8) & 0x00FF00FFu) * w) & 0xFF00FF00u;
    return lo | hi;
}

// The frame of palette indices scaled sharply to the 4:3 area: nearest to a
// whole multiple, then smooth to the area's size, done in one pass per
// output pixel. A change to part of the frame redraws only the output pixels
// that depend on it.
class SharpScaler {
public:
    void configure(int src_w, int src_h, int dst_w, int dst_h);
    bool matches(int src_w, int src_h, int dst_w, int dst_h) const {
        return src_w == src_w_ && src_h == src_h_ && dst_w == dst_w_ && dst_h == dst_h_;
    }

    // The output pixels that show any of the source pixels in `box`.
    Rect output_span(const Rect& box) const;

    // Writes the output pixels of `out` (output coordinates) to `dst`, whose
    // element 0 is output pixel (0,0); `pitch` counts pixels per row.
    // `pixels` is the whole source frame, `lut` the 32-bit pixel of each
    // palette index. Nothing is written outside `dst`.
    void render(std::span<const std::uint8_t> pixels, std::span<const std::uint32_t, 256> lut, const Rect& out,
                std::span<std::uint32_t> dst, std::size_t pitch);

private:
    // Output index range [first, last) whose a or b lies in [from, to).
    static std::pair<int, int> span(const AxisMap& m, int from, int to);

    int src_w_ = 0, src_h_ = 0, dst_w_ = 0, dst_h_ = 0;
    AxisMap x_, y_;
    std::vector<std::uint32_t> row_a_, row_b_;
};

// Where two frames of w x h pixels differ, as a few boxes of source pixels
// (bands of rows with the columns that changed in them). Nearby bands are
// merged, and the list is kept short.
std::vector<Rect> changed_boxes(std::span<const std::uint8_t> before, std::span<const std::uint8_t> after, int w,
                                int h, std::size_t max_boxes = 8);

}  // namespace zelko::host
