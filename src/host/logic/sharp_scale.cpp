/*
 * Scales a palette picture to an output size with hard pixel edges, and finds which parts of a
 * frame changed. Each axis is worked out once into a map that gives, for an output pixel, two
 * source pixels and the weight between them; configure() builds both maps and must run before
 * output_span() and render(). A changed box in source pixels can go through output_span() to
 * become the output area that render() has to redraw.
 */
#include "host/logic/sharp_scale.hpp"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace zelko::host {

Rect fit_4x3(int out_w, int out_h) {
    if (out_w <= 0 || out_h <= 0) return {};
    Rect r;
    // The cross product tells whether the output is wider than 4:3, without rounding. For 1920 x
    // 1080, 5760 > 4320, so the height fills and the result is 1440 x 1080 at x = 240.
    if (static_cast<long long>(out_w) * 3 > static_cast<long long>(out_h) * 4) {
        r.h = out_h;
        r.w = static_cast<int>(static_cast<long long>(out_h) * 4 / 3);
    } else {
        r.w = out_w;
        r.h = static_cast<int>(static_cast<long long>(out_w) * 3 / 4);
    }
    r.x = (out_w - r.w) / 2;
    r.y = (out_h - r.h) / 2;
    return r;
}

Rect initial_window(int usable_w, int usable_h) {
    Rect r{0, 0, 960, 720};
    if (usable_w <= 0 || usable_h <= 0) return r;
    // k is the size of one 4:3 unit that fits in nine tenths of the usable area; 240 units make
    // the full 960 x 720. A usable 800 x 600 gives k = 180 and a window of 720 x 540.
    const int k = std::min(usable_w * 9 / 10 / 4, usable_h * 9 / 10 / 3);
    if (k < 240) {
        r.w = std::max(4, 4 * k);
        r.h = std::max(3, 3 * k);
    }
    return r;
}

// The whole factor that enlarges src to at least dst, rounded up: 320 to 960 gives 3, 320 to 1000
// gives 4. It is 1 when shrinking.
int prescale(int src, int dst) { return src <= 0 ? 1 : std::max(1, (dst + src - 1) / src); }

// Acts as if the source were enlarged k times with hard edges and then sampled linearly at dst
// points, so blending is confined to output pixels near a source edge. From 2 to 3 pixels, k is 2
// and big is 4: the outer pixels are pure source pixels 0 and 1, and the middle one gets p = 384,
// j = 1, weight 128, half of each.
AxisMap sharp_axis(int src, int dst) {
    AxisMap m;
    if (src <= 0 || dst <= 0) return m;
    const int k = prescale(src, dst);
    const long long big = static_cast<long long>(src) * k;  // the enlarged size
    m.a.resize(static_cast<std::size_t>(dst));
    m.b.resize(static_cast<std::size_t>(dst));
    m.w.resize(static_cast<std::size_t>(dst));
    for (int i = 0; i < dst; ++i) {
        // Centre of output pixel i in enlarged pixels, in 1/256ths.
        long long p = ((2LL * i + 1) * big * 256) / (2LL * dst) - 128;
        // Rounding and shrinking aside, the first and last centres can fall outside the enlarged
        // row; clamping keeps both source indices inside src.
        p = std::clamp(p, 0LL, (big - 1) * 256);
        const long long j = p / 256;
        const auto frac = static_cast<std::uint32_t>(p % 256);
        const auto a = static_cast<int>(j / k);
        const auto b = static_cast<int>(std::min(j + 1, big - 1) / k);
        const auto at = static_cast<std::size_t>(i);
        m.a[at] = a;
        m.b[at] = b;
        // Both samples lie in the same source pixel, so the weight is dropped; render() then
        // copies a row instead of blending it. With a whole factor such as 320 to 960 each weight
        // is 0.
        m.w[at] = a == b ? 0 : frac;
    }
    return m;
}

void SharpScaler::configure(int src_w, int src_h, int dst_w, int dst_h) {
    src_w_ = src_w;
    src_h_ = src_h;
    dst_w_ = dst_w;
    dst_h_ = dst_h;
    x_ = sharp_axis(src_w, dst_w);
    y_ = sharp_axis(src_h, dst_h);
}

Rect SharpScaler::output_span(const Rect& box) const {
    const auto [x0, x1] = span(x_, box.x, box.x + box.w);
    const auto [y0, y1] = span(y_, box.y, box.y + box.h);
    return {x0, y0, x1 - x0, y1 - y0};
}

void SharpScaler::render(std::span<const std::uint8_t> pixels, std::span<const std::uint32_t, 256> lut,
                         const Rect& out, std::span<std::uint32_t> dst, std::size_t pitch) {
    if (out.w <= 0 || out.h <= 0) return;
    // The target is addressed in output coordinates, not relative to out. Its last row need only
    // reach the right edge of out, not a full pitch, which counts elements rather than bytes.
    if (out.x < 0 || out.y < 0 || out.x + out.w > dst_w_ || out.y + out.h > dst_h_ ||
        pixels.size() < static_cast<std::size_t>(src_w_) * static_cast<std::size_t>(src_h_) ||
        dst.size() < static_cast<std::size_t>(out.y + out.h - 1) * pitch + static_cast<std::size_t>(out.x + out.w)) {
        throw std::out_of_range("sharp scaler: area outside the frame or the target");
    }
    const auto width = static_cast<std::size_t>(out.w);
    row_a_.resize(width);
    row_b_.resize(width);
    // The cached rows hold for this call only, as pixels, palette and area may differ in the next;
    // the vectors just keep their memory.
    int have_a = -1, have_b = -1;
    auto scale_row = [&](int src_row, std::vector<std::uint32_t>& row) {
        const auto line = pixels.subspan(static_cast<std::size_t>(src_row) * static_cast<std::size_t>(src_w_));
        for (std::size_t i = 0; i < width; ++i) {
            const auto x = static_cast<std::size_t>(out.x) + i;
            row[i] = blend(lut[line[static_cast<std::size_t>(x_.a[x])]], lut[line[static_cast<std::size_t>(x_.b[x])]],
                           x_.w[x]);
        }
    };
    for (int y = out.y; y < out.y + out.h; ++y) {
        const auto yi = static_cast<std::size_t>(y);
        const int a = y_.a[yi], b = y_.b[yi];
        // Output rows run down the source rows in order; keep the two
        // scaled rows last used.
        if (a != have_a) {
            if (a == have_b) {
                // Moving from source rows 0 and 1 to rows 1 and 2, the scaled row 1 changes places
                // and only row 2 has to be scaled.
                std::swap(row_a_, row_b_);
                std::swap(have_a, have_b);
            } else {
                scale_row(a, row_a_);
                have_a = a;
            }
        }
        const auto target = dst.subspan(yi * pitch + static_cast<std::size_t>(out.x), width);
        // The second row is not needed here, so it is not scaled until an output row blends it.
        if (y_.w[yi] == 0) {
            std::copy(row_a_.begin(), row_a_.end(), target.begin());
            continue;
        }
        if (b != have_b) {
            scale_row(b, row_b_);
            have_b = b;
        }
        for (std::size_t i = 0; i < width; ++i) target[i] = blend(row_a_[i], row_b_[i], y_.w[yi]);
    }
}

// Gives the output pixels [first, last) that read a source pixel in [from, to). Both indices rise
// along the axis, so it trims from each end: b, the higher, decides the start and a, the lower,
// the end. In the 2 to 3 map, source pixel 1 gives [1, 3), which takes in the blended middle
// pixel.
std::pair<int, int> SharpScaler::span(const AxisMap& m, int from, int to) {
    const int n = static_cast<int>(m.a.size());
    int first = 0;
    while (first < n && m.b[static_cast<std::size_t>(first)] < from) ++first;
    int last = n;
    while (last > first && m.a[static_cast<std::size_t>(last - 1)] >= to) --last;
    return {first, last};
}

std::vector<Rect> changed_boxes(std::span<const std::uint8_t> before, std::span<const std::uint8_t> after, int w,
                                int h, std::size_t max_boxes) {
    std::vector<Rect> boxes;
    if (w <= 0 || h <= 0) return boxes;
    const auto width = static_cast<std::size_t>(w);
    const std::size_t count = width * static_cast<std::size_t>(h);
    if (before.size() < count || after.size() < count) {
        throw std::out_of_range("changed boxes: frames smaller than their size");
    }
    constexpr int merge_gap = 8;  // rows
    for (int y = 0; y < h; ++y) {
        const auto was = before.subspan(static_cast<std::size_t>(y) * width, width);
        const auto now = after.subspan(static_cast<std::size_t>(y) * width, width);
        // memcmp compares a word at a time; an element-wise loop is many
        // times slower in the browser build, where this runs every frame.
        if (std::memcmp(was.data(), now.data(), width) == 0) continue;
        // Needs no bounds check: memcmp found a difference in this row, so both scans stop at one.
        int x0 = 0;
        while (was[static_cast<std::size_t>(x0)] == now[static_cast<std::size_t>(x0)]) ++x0;
        int x1 = w;
        while (was[static_cast<std::size_t>(x1 - 1)] == now[static_cast<std::size_t>(x1 - 1)]) --x1;
        // Counts the unchanged rows between: a box ending after row 11 takes in a change at row 20
        // (8 rows between), while one at row 21 starts a new box. Boxes thus stay in order from
        // top to bottom and share no rows.
        if (!boxes.empty() && y - (boxes.back().y + boxes.back().h) <= merge_gap) {
            Rect& b = boxes.back();
            const int left = std::min(b.x, x0), right = std::max(b.x + b.w, x1);
            b = {left, b.y, right - left, y + 1 - b.y};
        } else {
            boxes.push_back({x0, y, x1 - x0, 1});
        }
    }
    // A max_boxes of 0 counts as 1, since a single box has no neighbour to join.
    while (boxes.size() > std::max<std::size_t>(1, max_boxes)) {
        // Join the two neighbouring bands closest together.
        std::size_t best = 0;
        // Larger than a gap can be, so the first pair is taken; on equal gaps the upper pair wins.
        int gap = h + 1;
        for (std::size_t i = 0; i + 1 < boxes.size(); ++i) {
            const int g = boxes[i + 1].y - (boxes[i].y + boxes[i].h);
            if (g < gap) {
                gap = g;
                best = i;
            }
        }
        Rect& a = boxes[best];
        const Rect& b = boxes[best + 1];
        const int left = std::min(a.x, b.x), right = std::max(a.x + a.w, b.x + b.w);
        // The joined box also covers the unchanged rows between the two. It is written before the
        // erase, which ends the use of b.
        a = {left, a.y, right - left, b.y + b.h - a.y};
        boxes.erase(boxes.begin() + static_cast<std::ptrdiff_t>(best) + 1);
    }
    return boxes;
}

}  // namespace zelko::host
