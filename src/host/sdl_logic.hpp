// The parts of the SDL host that need no SDL: where the picture goes in the
// window, how much to enlarge it before smoothing, turning typed text into
// keys, the PC-speaker square wave, and the text screen left in the terminal.
// Kept header-only so that tests can use them without linking SDL.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/cp437.hpp"
#include "host/host.hpp"

namespace zelko::host::sdl {

struct Rect {
    int x = 0, y = 0, w = 0, h = 0;
    bool operator==(const Rect&) const = default;
};

// The largest 4:3 area centred in an output of out_w x out_h pixels; the rest
// stays black (bars left and right, or above and below).
inline Rect fit_4x3(int out_w, int out_h) {
    if (out_w <= 0 || out_h <= 0) return {};
    Rect r;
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

// Whole-number enlargement of one axis for the sharp first stage: the
// smallest multiple of the source that covers the target, so that the smooth
// second stage only shrinks (by less than half) and every source pixel keeps
// a crisp block of its own.
inline int prescale(int src, int dst) { return src <= 0 ? 1 : std::max(1, (dst + src - 1) / src); }

// Sharp scaling on one axis, worked out per output pixel: the source pixel
// enlarged by the whole factor and then sampled linearly at the output's
// size. Most output pixels come from one source pixel (b == a); only those
// on a boundary blend two, by w/256 toward b.
struct AxisMap {
    std::vector<int> a, b;
    std::vector<std::uint32_t> w;
};

inline AxisMap sharp_axis(int src, int dst) {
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
        p = std::clamp(p, 0LL, (big - 1) * 256);
        const long long j = p / 256;
        const auto frac = static_cast<std::uint32_t>(p % 256);
        const auto a = static_cast<int>(j / k);
        const auto b = static_cast<int>(std::min(j + 1, big - 1) / k);
        const auto at = static_cast<std::size_t>(i);
        m.a[at] = a;
        m.b[at] = b;
        m.w[at] = a == b ? 0 : frac;
    }
    return m;
}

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
    void configure(int src_w, int src_h, int dst_w, int dst_h) {
        src_w_ = src_w;
        src_h_ = src_h;
        dst_w_ = dst_w;
        dst_h_ = dst_h;
        x_ = sharp_axis(src_w, dst_w);
        y_ = sharp_axis(src_h, dst_h);
    }
    bool matches(int src_w, int src_h, int dst_w, int dst_h) const {
        return src_w == src_w_ && src_h == src_h_ && dst_w == dst_w_ && dst_h == dst_h_;
    }

    // The output pixels that show any of the source pixels in `box`.
    Rect output_span(const Rect& box) const {
        const auto [x0, x1] = span(x_, box.x, box.x + box.w);
        const auto [y0, y1] = span(y_, box.y, box.y + box.h);
        return {x0, y0, x1 - x0, y1 - y0};
    }

    // Writes the output pixels of `out` (output coordinates) to `dst`, whose
    // pixel (0,0) is output pixel (0,0); `pitch` counts pixels per row.
    // `lut` holds the 32-bit pixel of each palette index.
    void render(const std::uint8_t* pixels, const std::uint32_t* lut, const Rect& out, std::uint32_t* dst,
                std::size_t pitch) {
        if (out.w <= 0 || out.h <= 0) return;
        const auto width = static_cast<std::size_t>(out.w);
        row_a_.resize(width);
        row_b_.resize(width);
        int have_a = -1, have_b = -1;
        auto scale_row = [&](int src_row, std::vector<std::uint32_t>& row) {
            const std::uint8_t* line = pixels + static_cast<std::size_t>(src_row) * static_cast<std::size_t>(src_w_);
            for (std::size_t i = 0; i < width; ++i) {
                const auto x = static_cast<std::size_t>(out.x) + i;
                row[i] = blend(lut[line[x_.a[x]]], lut[line[x_.b[x]]], x_.w[x]);
            }
        };
        for (int y = out.y; y < out.y + out.h; ++y) {
            const auto yi = static_cast<std::size_t>(y);
            const int a = y_.a[yi], b = y_.b[yi];
            // Output rows run down the source rows in order; keep the two
            // scaled rows last used.
            if (a != have_a) {
                if (a == have_b) {
                    std::swap(row_a_, row_b_);
                    std::swap(have_a, have_b);
                } else {
                    scale_row(a, row_a_);
                    have_a = a;
                }
            }
            std::uint32_t* target = dst + yi * pitch + static_cast<std::size_t>(out.x);
            if (y_.w[yi] == 0) {
                std::copy(row_a_.begin(), row_a_.end(), target);
                continue;
            }
            if (b != have_b) {
                scale_row(b, row_b_);
                have_b = b;
            }
            for (std::size_t i = 0; i < width; ++i) target[i] = blend(row_a_[i], row_b_[i], y_.w[yi]);
        }
    }

private:
    // Output index range [first, last) whose a or b lies in [from, to).
    static std::pair<int, int> span(const AxisMap& m, int from, int to) {
        const int n = static_cast<int>(m.a.size());
        int first = 0;
        while (first < n && m.b[static_cast<std::size_t>(first)] < from) ++first;
        int last = n;
        while (last > first && m.a[static_cast<std::size_t>(last - 1)] >= to) --last;
        return {first, last};
    }

    int src_w_ = 0, src_h_ = 0, dst_w_ = 0, dst_h_ = 0;
    AxisMap x_, y_;
    std::vector<std::uint32_t> row_a_, row_b_;
};

// Where two frames of the same size differ, as a few boxes of source pixels
// (bands of rows with the columns that changed in them). Nearby bands are
// merged, and the list is kept short.
inline std::vector<Rect> changed_boxes(const std::uint8_t* before, const std::uint8_t* after, int w, int h,
                                       std::size_t max_boxes = 8) {
    std::vector<Rect> boxes;
    constexpr int merge_gap = 8;  // rows
    const auto width = static_cast<std::size_t>(w);
    for (int y = 0; y < h; ++y) {
        const std::size_t row = static_cast<std::size_t>(y) * width;
        if (std::equal(before + row, before + row + width, after + row)) continue;
        int x0 = 0;
        while (before[row + static_cast<std::size_t>(x0)] == after[row + static_cast<std::size_t>(x0)]) ++x0;
        int x1 = w;
        while (before[row + static_cast<std::size_t>(x1 - 1)] == after[row + static_cast<std::size_t>(x1 - 1)]) --x1;
        if (!boxes.empty() && y - (boxes.back().y + boxes.back().h) <= merge_gap) {
            Rect& b = boxes.back();
            const int left = std::min(b.x, x0), right = std::max(b.x + b.w, x1);
            b = {left, b.y, right - left, y + 1 - b.y};
        } else {
            boxes.push_back({x0, y, x1 - x0, 1});
        }
    }
    while (boxes.size() > max_boxes) {
        // Join the two neighbouring bands closest together.
        std::size_t best = 0;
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
        a = {left, a.y, right - left, b.y + b.h - a.y};
        boxes.erase(boxes.begin() + static_cast<std::ptrdiff_t>(best) + 1);
    }
    return boxes;
}

// The window's first size: 960x720, or the largest 4:3 size that fits in
// nine tenths of the usable display area when that is smaller.
inline Rect initial_window(int usable_w, int usable_h) {
    Rect r{0, 0, 960, 720};
    if (usable_w <= 0 || usable_h <= 0) return r;
    const int k = std::min(usable_w * 9 / 10 / 4, usable_h * 9 / 10 / 3);
    if (k < 240) {
        r.w = std::max(4, 4 * k);
        r.h = std::max(3, 3 * k);
    }
    return r;
}

// Screenshots for players: zelko-0001.png, zelko-0002.png ... in the data
// folder. A new one takes the number after the highest already there, so
// they sort in the order they were taken and never replace an earlier one
// (the file is still created exclusively, in case of a race).
inline std::string screenshot_name(int number) {
    std::string digits = std::to_string(number);
    if (digits.size() < 4) digits.insert(0, 4 - digits.size(), '0');
    return "zelko-" + digits + ".png";
}

// The number of a screenshot's file name, or nothing for any other name.
inline std::optional<int> screenshot_number(std::string_view name) {
    constexpr std::string_view prefix = "zelko-", suffix = ".png";
    if (name.size() <= prefix.size() + suffix.size() || !name.starts_with(prefix) || !name.ends_with(suffix)) {
        return std::nullopt;
    }
    const std::string_view digits = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
    if (digits.size() > 9) return std::nullopt;
    int number = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        number = number * 10 + (c - '0');
    }
    return number;
}

inline int next_screenshot_number(const std::vector<std::string>& names_in_folder) {
    int highest = 0;
    for (const std::string& name : names_in_folder) {
        if (const auto n = screenshot_number(name)) highest = std::max(highest, *n);
    }
    return highest + 1;
}

// Typed text (UTF-8, as the window system delivers it) as keys: each
// character that code page 437 has becomes one ordinary key; the rest, and
// control characters, are dropped.
inline std::vector<KeyPress> keys_from_text(std::string_view utf8) {
    std::vector<KeyPress> keys;
    for (char c : cp437::from_utf8(utf8)) {
        const auto byte = static_cast<std::uint8_t>(c);
        if (byte >= 32 && byte != 127) keys.push_back(KeyPress{byte, 0});
    }
    return keys;
}

// The PC speaker: a square wave following a queue of (frequency, length)
// segments, a frequency of 0 being silence. The phase runs on from one tone
// into the next, so consecutive notes join without a jump; with nothing
// queued the output is silence. Each sample is the mean of the ideal square
// wave over the sample's interval, which keeps high tones from turning into
// rough aliases.
//
// Not thread-safe by itself: the host guards it with the audio device lock.
class SquareWave {
public:
    SquareWave(int sample_rate, std::int16_t amplitude) : rate_(sample_rate), amplitude_(amplitude) {}

    int sample_rate() const { return rate_; }

    // Queues a segment behind what is queued. Lengths accumulate exactly, so
    // many short notes do not drift from their total length.
    void queue(double hz, double seconds) {
        if (queue_.empty()) {
            tail_ = rendered_;
            exact_tail_ = static_cast<double>(rendered_);
        }
        exact_tail_ += std::max(0.0, seconds) * rate_;
        const auto end = static_cast<std::int64_t>(std::llround(exact_tail_));
        const std::int64_t samples = end - tail_;
        tail_ = end;
        if (samples > 0) queue_.push_back({hz, samples});
    }

    // Samples still to be rendered from the queue.
    std::int64_t pending_samples() const { return queue_.empty() ? 0 : tail_ - rendered_; }

    void render(std::int16_t* out, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) {
            out[i] = next_sample();
            ++rendered_;
        }
    }

private:
    struct Segment {
        double hz;
        std::int64_t samples;
    };

    // Integral of the square wave (+1 for the first half of each period, -1
    // for the second) from 0 to a phase given in periods.
    static double integral(double phase) {
        const double u = phase - std::floor(phase);
        return u < 0.5 ? u : 1.0 - u;
    }

    std::int16_t next_sample() {
        if (queue_.empty()) {
            phase_ = 0;
            return 0;
        }
        Segment& seg = queue_.front();
        std::int16_t value = 0;
        if (seg.hz > 0) {
            const double step = seg.hz / rate_;
            const double mean = (integral(phase_ + step) - integral(phase_)) / step;
            value = static_cast<std::int16_t>(std::lround(mean * amplitude_));
            phase_ += step;
            phase_ -= std::floor(phase_);
        } else {
            phase_ = 0;
        }
        if (--seg.samples == 0) queue_.pop_front();
        return value;
    }

    int rate_;
    double amplitude_;
    std::deque<Segment> queue_;
    double phase_ = 0;
    std::int64_t rendered_ = 0;    // samples rendered so far, queued or silent
    std::int64_t tail_ = 0;        // sample at which the queue ends
    double exact_tail_ = 0;        // the same, unrounded
};

// The text screen as the terminal shows it after the program: each row as
// UTF-8 with its trailing blanks dropped, and the trailing empty rows
// dropped. With `colour`, the cells' attributes become ANSI colours (the
// cleared screen's grey on black is the terminal's own colours, so that
// the text sits naturally in any terminal), and a blank on a coloured
// background counts as something shown.
inline std::string text_screen_for_terminal(const std::uint8_t* chars, const std::uint8_t* attrs, int cols,
                                            int rows, bool colour) {
    constexpr std::uint8_t plain = 0x07;
    // VGA colour order (blue before red) to ANSI order (red before blue).
    constexpr int ansi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    auto blank = [&](std::size_t i) {
        const std::uint8_t ch = chars[i];
        const bool empty = ch == 0 || ch == ' ' || ch == 0xFF;
        return empty && (!colour || (attrs[i] & 0x70) == 0);
    };
    std::vector<std::string> lines;
    for (int r = 0; r < rows; ++r) {
        const std::size_t row = static_cast<std::size_t>(r) * static_cast<std::size_t>(cols);
        int last = cols - 1;
        while (last >= 0 && blank(row + static_cast<std::size_t>(last))) --last;
        std::string line;
        std::uint8_t current = plain;
        for (int c = 0; c <= last; ++c) {
            const std::size_t i = row + static_cast<std::size_t>(c);
            if (colour && attrs[i] != current) {
                current = attrs[i];
                if (current == plain) {
                    line += "\x1b[0m";
                } else {
                    const int fg = current & 0x0F;
                    const int bg = (current >> 4) & 0x07;
                    line += "\x1b[0;" + std::to_string((fg < 8 ? 30 : 90) + ansi[fg & 7]) + ";" +
                            std::to_string(40 + ansi[bg]) + "m";
                }
            }
            line += cp437::to_utf8(chars[i]);
        }
        if (current != plain) line += "\x1b[0m";
        lines.push_back(std::move(line));
    }
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    std::string out;
    for (const auto& l : lines) out += l + "\n";
    return out;
}

}  // namespace zelko::host::sdl
