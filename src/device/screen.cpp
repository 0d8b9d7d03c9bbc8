// The screen modes, the text cursor and printing, and the drawing operations.
#include "device/screen.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "device/devices.hpp"
#include "device/machine.hpp"
#include "device/numbers.hpp"
#include "device/private/palette.hpp"
#include "device/private/vga.hpp"

namespace zelko {

using device::detail::changed;
using device::detail::illegal;
using device::detail::Vga;
using device::detail::vga;
using device::detail::whole;

namespace {

bool graphics() { return vga().mode == 12 || vga().mode == 13; }

int colours() { return vga().mode == 13 ? 256 : 16; }

// A drawing colour of the current mode; anything else is an invalid argument.
std::uint8_t colour_of(float c) {
    if (!graphics()) illegal();
    const int v = whole(c);
    if (v < 0 || v >= colours()) illegal();
    return static_cast<std::uint8_t>(v);
}

// A drawing coordinate: rounded to the nearest integer, ties to even, and
// anywhere within 2^24 pixels of the origin (beyond that a float no longer
// tells neighbouring pixels apart). Drawing there is clipped to the screen.
using Coord = std::int64_t;
constexpr float coordinate_limit = 16777216.0f;

Coord coordinate(float value) {
    const float r = std::nearbyint(value);
    if (!(std::fabs(r) <= coordinate_limit)) device::detail::overflow();
    return static_cast<Coord>(r);
}

void put(Coord x, Coord y, std::uint8_t c) {
    Vga& v = vga();
    if (x < 0 || y < 0 || x >= v.width || y >= v.height) return;  // drawing off screen is clipped
    std::uint8_t& p = v.pixels[static_cast<std::size_t>(y * v.width + x)];
    if (p != c) {
        p = c;
        changed();
    }
}

// Blanks the whole screen, text cells on the given background with the text
// colour's foreground, and puts the cursor home.
void clear_all(int background) {
    Vga& v = vga();
    if (v.mode == 0) {
        std::fill(v.chars.begin(), v.chars.end(), std::uint8_t{' '});
        std::fill(v.attrs.begin(), v.attrs.end(), static_cast<std::uint8_t>((background & 7) << 4 | (v.fg & 15)));
    } else {
        std::fill(v.pixels.begin(), v.pixels.end(), std::uint8_t{0});
    }
    v.row = v.col = 1;
    changed();
}

// --- text ----------------------------------------------------------------

void draw_cell(int row, int column, std::uint8_t ch) {
    Vga& v = vga();
    if (v.mode == 0) {
        const auto i = static_cast<std::size_t>((row - 1) * v.cols + (column - 1));
        int fg = v.fg;
        const auto attr = static_cast<std::uint8_t>(((fg & 16) ? 0x80 : 0) | (v.bg & 7) << 4 | (fg & 15));
        if (v.chars[i] != ch || v.attrs[i] != attr) {
            v.chars[i] = ch;
            v.attrs[i] = attr;
            changed();
        }
        return;
    }
    // In graphics a character repaints its whole cell; unlit pixels are colour 0.
    const int h = v.cell_height;
    const unsigned char* glyph = (h == 8 ? device::fonts::vga8x8 : device::fonts::vga8x16) + ch * h;
    const auto fg = static_cast<std::uint8_t>(v.fg);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < 8; ++x) {
            put((column - 1) * 8 + x, (row - 1) * h + y, (glyph[y] & (0x80 >> x)) ? fg : std::uint8_t{0});
        }
    }
}

// Rows 1 to last-1 move up one row; the freed row last-1 is blanked.
void scroll() {
    Vga& v = vga();
    const int last = v.rows - 1;
    if (v.mode == 0) {
        const auto w = static_cast<std::size_t>(v.cols);
        std::memmove(v.chars.data(), v.chars.data() + w, w * static_cast<std::size_t>(last - 1));
        std::memmove(v.attrs.data(), v.attrs.data() + w, w * static_cast<std::size_t>(last - 1));
        std::fill_n(v.chars.data() + w * static_cast<std::size_t>(last - 1), w, std::uint8_t{' '});
        std::fill_n(v.attrs.data() + w * static_cast<std::size_t>(last - 1), w,
                    static_cast<std::uint8_t>((v.bg & 7) << 4 | (v.fg & 15)));
    } else {
        const auto line = static_cast<std::size_t>(v.width * v.cell_height);
        std::memmove(v.pixels.data(), v.pixels.data() + line, line * static_cast<std::size_t>(last - 1));
        std::fill_n(v.pixels.data() + line * static_cast<std::size_t>(last - 1), line, std::uint8_t{0});
    }
    changed();
}

// A line end: to column 1 of the next row; on the last row or the one above,
// the screen scrolls instead and the cursor stays on the row above the last.
void line_end() {
    Vga& v = vga();
    if (v.row >= v.rows - 1) {
        scroll();
        v.row = v.rows - 1;
    } else {
        ++v.row;
    }
    v.col = 1;
}

void print_item(const std::string& item, LineEnd end) {
    Vga& v = vga();
    if (v.mode < 0) illegal();
    // An item that does not fit the rest of the row starts on the next one.
    if (v.col != 1 && static_cast<int>(item.size()) > v.cols - v.col + 1) line_end();
    for (char c : item) {
        if (v.col > v.cols) line_end();  // a longer item wraps at the last column
        draw_cell(v.row, v.col, static_cast<std::uint8_t>(c));
        ++v.col;
    }
    if (end == LineEnd::yes) line_end();
}

// --- shapes --------------------------------------------------------------

// A line of single pixels, one per step along its longer axis; step k of n
// moves the other axis by k*minor/n rounded half up, so both ends are exact
// (the same pixels as the classic integer error walk). Only the steps that
// fall on the screen's range of the longer axis are visited, so a line far
// off screen costs no more than one across it.
void line(Coord x1, Coord y1, Coord x2, Coord y2, std::uint8_t c) {
    const Vga& v = vga();
    const Coord sx = x1 < x2 ? 1 : -1, sy = y1 < y2 ? 1 : -1;
    const Coord dx = (x2 - x1) * sx, dy = (y2 - y1) * sy;
    const bool along_x = dx >= dy;
    const Coord major = along_x ? dx : dy, minor = along_x ? dy : dx;
    const Coord from = along_x ? x1 : y1, step = along_x ? sx : sy;
    const Coord size = along_x ? v.width : v.height;
    // The steps k whose position from + step*k lies within 0 .. size-1.
    Coord first = step > 0 ? -from : from - (size - 1);
    Coord last = step > 0 ? size - 1 - from : from;
    first = std::max<Coord>(first, 0);
    last = std::min(last, major);
    if (first > last) return;
    if (major == 0) {
        put(x1, y1, c);
        return;
    }
    // across = (2*k*minor + major) / (2*major), kept with its remainder from step to step.
    const Coord whole_step = 2 * major;
    Coord across = (2 * first * minor + major) / whole_step;
    Coord remainder = (2 * first * minor + major) % whole_step;
    auto walk = [&](auto plot) {
        for (Coord k = first;; ++k) {
            plot(k, across);
            if (k == last) return;
            remainder += 2 * minor;
            if (remainder >= whole_step) {
                remainder -= whole_step;
                ++across;
            }
        }
    };
    if (along_x) {
        walk([&](Coord k, Coord a) { put(x1 + sx * k, y1 + sy * a, c); });
    } else {
        walk([&](Coord k, Coord a) { put(x1 + sx * a, y1 + sy * k, c); });
    }
}

// Calls plot(x, y) for every pixel of the circle outline (midpoint method,
// eight-connected, so a four-connected fill cannot leak through it).
template <class Plot>
void circle_points(Coord cx, Coord cy, int r, Plot plot) {
    if (r == 0) {
        plot(cx, cy);
        return;
    }
    int x = r, y = 0, err = 1 - r;
    while (x >= y) {
        plot(cx + x, cy - y);
        plot(cx + y, cy - x);
        plot(cx - y, cy - x);
        plot(cx - x, cy - y);
        plot(cx - x, cy + y);
        plot(cx - y, cy + x);
        plot(cx + y, cy + x);
        plot(cx + x, cy + y);
        ++y;
        if (err < 0) {
            err += 2 * y + 1;
        } else {
            --x;
            err += 2 * (y - x) + 1;
        }
    }
}

int radius_of(float r) {
    const int v = whole(r);
    if (v < 0) illegal();
    return v;
}

// An angle of an arc: 0 to 2 pi; a negative one counts as its absolute value.
double angle_of(float a) {
    if (!std::isfinite(a)) illegal();
    const double v = std::fabs(static_cast<double>(a));
    if (v > 2 * std::numbers::pi + 1e-6) illegal();
    return v;
}

// --- blocks --------------------------------------------------------------

struct BlockSize {
    int w, h;
    std::size_t bytes;
};

BlockSize block_size(int w, int h) {
    const auto per_row = vga().mode == 12 ? static_cast<std::size_t>(4 * ((w + 7) / 8)) : static_cast<std::size_t>(w);
    return {w, h, 4 + per_row * static_cast<std::size_t>(h)};
}

unsigned char* bytes_of(blockbuffer& b) { return reinterpret_cast<unsigned char*>(b.data()); }
const unsigned char* bytes_of(const blockbuffer& b) { return reinterpret_cast<const unsigned char*>(b.data()); }

}  // namespace

// --- modes ----------------------------------------------------------------

void setmode(float mode) {
    const int m = whole(mode);
    if (m != 0 && m != 12 && m != 13) illegal();
    Vga& v = vga();
    if (m == v.mode) return;
    struct Layout {
        int width, height, rows, cell_height, palette_size, foreground;
    };
    // Mode 0 has no pixels; its columns are the width it had before.
    const Layout layout = m == 13 ? Layout{320, 200, 25, 8, 256, 15}
                          : m == 12 ? Layout{640, 480, 30, 16, 16, 15}
                                    : Layout{0, 0, 25, 16, 16, 7};
    v.mode = m;
    v.width = layout.width;
    v.height = layout.height;
    v.cols = m == 0 ? v.mode0_cols : layout.width / 8;
    v.rows = layout.rows;
    v.cell_height = layout.cell_height;
    v.palette_size = layout.palette_size;
    v.fg = layout.foreground;
    v.bg = 0;
    if (m == 13) {
        device::detail::load_vga_palette(v.pal);
    } else {
        device::detail::load_ega_palette(v.pal);
    }
    v.pixels.assign(static_cast<std::size_t>(v.width * v.height), 0);
    v.chars.assign(m == 0 ? static_cast<std::size_t>(v.cols * v.rows) : 0, ' ');
    v.attrs.assign(m == 0 ? static_cast<std::size_t>(v.cols * v.rows) : 0, 0x07);
    clear_all(v.bg);
}

void setwidth(float columns, float rows) {
    const int c = whole(columns), r = whole(rows);
    Vga& v = vga();
    if (v.mode == 13 && c == 40 && r == 25) return;
    if (v.mode == 12 && c == 80 && r == 30) return;
    if (v.mode == 0 && (c == 40 || c == 80) && r == 25) {
        if (c != v.cols) {
            v.cols = v.mode0_cols = c;
            v.chars.assign(static_cast<std::size_t>(c * 25), ' ');
            v.attrs.assign(static_cast<std::size_t>(c * 25), 0x07);
            clear_all(v.bg);
        }
        return;
    }
    illegal();
}

// Clears to colour 0, in text mode whatever the background colour is.
void clearscreen() {
    if (vga().mode < 0) illegal();
    clear_all(0);
}

void textcolour(float foreground) {
    const int f = whole(foreground);
    const int limit = vga().mode == 13 ? 256 : vga().mode == 12 ? 16 : 32;
    if (f < 0 || f >= limit) illegal();
    vga().fg = f;
}

void textcolour(float foreground, float background) {
    textcolour(foreground);
    const int b = whole(background);
    if (b < 0 || b >= (vga().mode == 13 ? 256 : 16)) illegal();
    vga().bg = b;
}

void movecursor(float row) { movecursor(row, static_cast<float>(std::min(vga().col, vga().cols))); }

void movecursor(float row, float column) {
    const int r = whole(row), c = whole(column);
    Vga& v = vga();
    if (v.mode < 0 || r < 1 || r > v.rows || c < 1 || c > v.cols) illegal();
    v.row = r;
    v.col = c;
}

void printtext(const std::string& text, LineEnd end) { print_item(text, end); }
void printnumber(float value, LineEnd end) { print_item(numbers::standard(value), end); }
void printformatted(float value, LineEnd end) { print_item(numbers::formatted(value), end); }

// --- drawing --------------------------------------------------------------

void plotpixel(float x, float y, float colour) {
    const std::uint8_t c = colour_of(colour);
    put(coordinate(x), coordinate(y), c);
}

void drawline(float x1, float y1, float x2, float y2, float colour) {
    const std::uint8_t c = colour_of(colour);
    line(coordinate(x1), coordinate(y1), coordinate(x2), coordinate(y2), c);
}

void drawbox(float x1, float y1, float x2, float y2, float colour) {
    const std::uint8_t c = colour_of(colour);
    const Coord ax = coordinate(x1), ay = coordinate(y1), bx = coordinate(x2), by = coordinate(y2);
    line(ax, ay, bx, ay, c);
    line(bx, ay, bx, by, c);
    line(bx, by, ax, by, c);
    line(ax, by, ax, ay, c);
}

void fillbox(float x1, float y1, float x2, float y2, float colour) {
    const std::uint8_t c = colour_of(colour);
    Vga& v = vga();
    const Coord left = coordinate(x1), right = coordinate(x2), top = coordinate(y1), bottom = coordinate(y2);
    const int ax = static_cast<int>(std::max<Coord>(0, std::min(left, right)));
    const int bx = static_cast<int>(std::min<Coord>(v.width - 1, std::max(left, right)));
    const int ay = static_cast<int>(std::max<Coord>(0, std::min(top, bottom)));
    const int by = static_cast<int>(std::min<Coord>(v.height - 1, std::max(top, bottom)));
    if (ax > bx || ay > by) return;
    bool any = false;
    for (int y = ay; y <= by; ++y) {
        std::uint8_t* row = v.pixels.data() + y * v.width;
        any = any || std::any_of(row + ax, row + bx + 1, [c](std::uint8_t p) { return p != c; });
        std::fill(row + ax, row + bx + 1, c);
    }
    if (any) changed();
}

void drawcircle(float cx, float cy, float radius, float colour) {
    const std::uint8_t c = colour_of(colour);
    circle_points(coordinate(cx), coordinate(cy), radius_of(radius), [c](Coord x, Coord y) { put(x, y, c); });
}

void drawarc(float cx, float cy, float radius, float colour, float start, float end) {
    const std::uint8_t c = colour_of(colour);
    const Coord x0 = coordinate(cx), y0 = coordinate(cy);
    const int r = radius_of(radius);
    const double two_pi = 2 * std::numbers::pi;
    // The arc runs counter-clockwise from its start to its end, past 3 o'clock
    // when the end is the smaller angle. A float angle is a hair off the true
    // one (2 pi, pi/2 ... are not floats), so the range is widened by the
    // rounding error of a float angle: an arc ending at 2 pi reaches 3 o'clock,
    // one starting at pi/2 includes its top pixel.
    constexpr double slack = 1e-6;
    const double a = angle_of(start), b = angle_of(end);
    const double from = a - slack;
    const double span = (b >= a ? b - a : b - a + two_pi) + 2 * slack;
    circle_points(x0, y0, r, [&](Coord x, Coord y) {
        // Counter-clockwise from 3 o'clock, with y growing downward on the screen.
        const double t = std::atan2(static_cast<double>(y0 - y), static_cast<double>(x - x0));
        double past = std::fmod(t - from, two_pi);  // how far past the start, 0 to 2 pi
        if (past < 0) past += two_pi;
        if (span >= two_pi || past <= span) put(x, y, c);
    });
    // A negative angle also draws the radius to that end of the arc.
    for (float given : {start, end}) {
        if (given < 0) {
            const double t = std::fabs(static_cast<double>(given));
            line(x0, y0, x0 + std::llround(r * std::cos(t)), y0 - std::llround(r * std::sin(t)), c);
        }
    }
}

void floodfill(float x, float y, float paint, float border) {
    const std::uint8_t p = colour_of(paint), edge = colour_of(border);
    Vga& v = vga();
    const Coord seed_x = coordinate(x), seed_y = coordinate(y);
    if (seed_x < 0 || seed_y < 0 || seed_x >= v.width || seed_y >= v.height) return;
    const int sx = static_cast<int>(seed_x), sy = static_cast<int>(seed_y);
    // Every pixel four-connected to the seed that is not the border colour,
    // whatever colour it has now. When the paint is the border colour the
    // painted pixels mark themselves as done; otherwise a map of them does.
    const int w = v.width;
    std::uint8_t* px = v.pixels.data();
    std::vector<std::uint8_t> seen(p == edge ? 0 : static_cast<std::size_t>(w * v.height), 0);
    auto open = [&](int i) { return px[i] != edge && (seen.empty() || !seen[static_cast<std::size_t>(i)]); };
    std::vector<int> stack{sy * w + sx};
    bool any = false;
    while (!stack.empty()) {
        const int at = stack.back();
        stack.pop_back();
        if (!open(at)) continue;
        const int row = at / w, start = row * w;
        // The whole run of this row, then the rows above and below it.
        int left = at, right = at;
        while (left > start && open(left - 1)) --left;
        while (right < start + w - 1 && open(right + 1)) ++right;
        for (int i = left; i <= right; ++i) {
            any = any || px[i] != p;
            px[i] = p;
            if (!seen.empty()) seen[static_cast<std::size_t>(i)] = 1;
        }
        for (const int next_row : {row - 1, row + 1}) {
            if (next_row < 0 || next_row >= v.height) continue;
            // One seed per run of open pixels next to this run.
            bool in_run = false;
            for (int i = left; i <= right; ++i) {
                const int n = i + (next_row - row) * w;
                const bool o = open(n);
                if (o && !in_run) stack.push_back(n);
                in_run = o;
            }
        }
    }
    if (any) changed();
}

float readpixel(float x, float y) {
    if (!graphics()) illegal();
    const Vga& v = vga();
    const Coord px = coordinate(x), py = coordinate(y);
    if (px < 0 || py < 0 || px >= v.width || py >= v.height) return -1;
    return v.pixels[static_cast<std::size_t>(py * v.width + px)];
}

void setpalette(float index, float packed) {
    Vga& v = vga();
    if (v.mode < 0) illegal();
    const int i = whole(index);
    if (i < 0 || i >= v.palette_size) illegal();
    if (!std::isfinite(packed) || packed < 0 || packed > 0x3F3F3F) illegal();
    const auto value = static_cast<long>(std::nearbyint(packed));
    const int r = static_cast<int>(value & 0xFF), g = static_cast<int>((value >> 8) & 0xFF),
              b = static_cast<int>((value >> 16) & 0xFF);
    if (r > 63 || g > 63 || b > 63) illegal();
    const auto at = static_cast<std::size_t>(i) * 3;
    v.pal[at] = static_cast<std::uint8_t>(r);
    v.pal[at + 1] = static_cast<std::uint8_t>(g);
    v.pal[at + 2] = static_cast<std::uint8_t>(b);
    changed();
}

// A block: width and height as two little-endian 16-bit numbers, then per
// pixel row either one byte per pixel (mode 13) or the four bit planes of
// mode 12, each one byte per started 8 pixels, leftmost pixel in bit 7.
void captureblock(float x1, float y1, float x2, float y2, blockbuffer& buffer) {
    if (!graphics()) illegal();
    const int ax = std::min(whole(x1), whole(x2)), bx = std::max(whole(x1), whole(x2));
    const int ay = std::min(whole(y1), whole(y2)), by = std::max(whole(y1), whole(y2));
    const BlockSize size = block_size(bx - ax + 1, by - ay + 1);
    if (buffer.size() * sizeof(float) < size.bytes) illegal();
    unsigned char* out = bytes_of(buffer);
    out[0] = static_cast<unsigned char>(size.w & 0xFF);
    out[1] = static_cast<unsigned char>(size.w >> 8);
    out[2] = static_cast<unsigned char>(size.h & 0xFF);
    out[3] = static_cast<unsigned char>(size.h >> 8);
    std::memset(out + 4, 0, size.bytes - 4);
    unsigned char* data = out + 4;
    // Pixels off screen are captured as colour 0.
    for (int y = 0; y < size.h; ++y) {
        for (int x = 0; x < size.w; ++x) {
            const int c = std::max(0, device::pixel(ax + x, ay + y));
            if (vga().mode == 13) {
                *data++ = static_cast<unsigned char>(c);
                continue;
            }
            const int stride = (size.w + 7) / 8;
            for (int plane = 0; plane < 4; ++plane) {
                if (c & (1 << plane)) data[plane * stride + x / 8] |= static_cast<unsigned char>(0x80 >> (x % 8));
            }
        }
        if (vga().mode == 12) data += 4 * ((size.w + 7) / 8);
    }
}

void putblock(float x, float y, const blockbuffer& buffer, float action) {
    if (!graphics()) illegal();
    const int act = whole(action);
    if (act != 3 && act != 4) illegal();
    if (buffer.size() * sizeof(float) < 4) illegal();
    const unsigned char* in = bytes_of(buffer);
    const BlockSize size = block_size(in[0] | in[1] << 8, in[2] | in[3] << 8);
    if (size.w < 1 || size.h < 1 || buffer.size() * sizeof(float) < size.bytes) illegal();
    const int px = whole(x), py = whole(y);
    Vga& v = vga();
    if (px < 0 || py < 0 || px + size.w > v.width || py + size.h > v.height) illegal();  // wholly on screen
    const unsigned char* data = in + 4;
    for (int row = 0; row < size.h; ++row) {
        for (int col = 0; col < size.w; ++col) {
            int c = 0;
            if (v.mode == 13) {
                c = data[col];
            } else {
                const int stride = (size.w + 7) / 8;
                for (int plane = 0; plane < 4; ++plane) {
                    if (data[plane * stride + col / 8] & (0x80 >> (col % 8))) c |= 1 << plane;
                }
            }
            if (v.mode == 12) c &= 15;
            const int old = v.pixels[static_cast<std::size_t>((py + row) * v.width + px + col)];
            put(px + col, py + row, static_cast<std::uint8_t>(act == 4 ? (old ^ c) : c));
        }
        data += v.mode == 13 ? size.w : 4 * ((size.w + 7) / 8);
    }
}

}  // namespace zelko
