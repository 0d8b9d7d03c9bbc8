#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <stdexcept>
#include <string>

#include "common/program_end.hpp"
#include "device/machine.hpp"
#include "device/devices.hpp"
#include "device/private/vga.hpp"

namespace zelko::device {
namespace detail {

host::Host& the_host() {
    if (the_vga.host == nullptr) {
        throw std::logic_error("no host installed: main and the tests install one before the program runs");
    }
    return *the_vga.host;
}

void illegal() { fatalerror("Illegal function call"); }

void overflow() { fatalerror("Overflow"); }

void Vga::post_key(host::KeyPress key) {
    if (keys.size() < 15) keys.push_back(key);
}

const host::FrameView& Vga::frame() {
    view.mode = mode;
    view.generation = generation;
    view.palette = pal;
    view.palette_size = palette_size;
    if (mode != 0) {
        view.width = width;
        view.height = height;
        view.pixels = pixels;
        view.text_cols = view.text_rows = 0;
        view.text_chars = view.text_attrs = {};
        return view;
    }
    // Text mode as a VGA shows it: 9x16 cells; the line-drawing characters
    // C0-DF repeat their eighth column in the ninth.
    const int w = cols * 9;
    const int h = rows * 16;
    if (rendered != generation || static_cast<int>(text_pixels.size()) != w * h) {
        text_pixels.assign(static_cast<std::size_t>(w * h), 0);
        for (int r = 0; r < rows; ++r) {
            for (int c = 0; c < cols; ++c) {
                const std::size_t cell = static_cast<std::size_t>(r * cols + c);
                const std::uint8_t ch = chars[cell];
                const std::uint8_t fore = attrs[cell] & 0x0F;
                const std::uint8_t back = (attrs[cell] >> 4) & 0x07;
                const unsigned char* glyph = fonts::vga8x16 + ch * 16;
                for (int y = 0; y < 16; ++y) {
                    std::uint8_t* out = text_pixels.data() + (r * 16 + y) * w + c * 9;
                    for (int x = 0; x < 8; ++x) out[x] = (glyph[y] & (0x80 >> x)) ? fore : back;
                    out[8] = (ch >= 0xC0 && ch <= 0xDF && (glyph[y] & 1)) ? fore : back;
                }
            }
        }
        rendered = generation;
    }
    view.width = w;
    view.height = h;
    view.pixels = text_pixels;
    view.text_cols = cols;
    view.text_rows = rows;
    view.text_chars = chars;
    view.text_attrs = attrs;
    return view;
}

}  // namespace detail

using detail::vga;

void install(host::Host& host) {
    detail::Vga& v = vga();
    // A fresh machine, all of it; only the generation keeps counting up, so a
    // host never mistakes the new screen for the one it last presented.
    const std::uint64_t generation = v.generation;
    v = detail::Vga{};
    v.generation = generation + 1;
    v.host = &host;
    host.attach(v);
}

namespace {

// An exception that no part of the program expected (there should be none)
// still ends in the fatal report, never in an abort.
int report_escaped(const std::exception_ptr& escaped) {
    std::string message = "Internal error";
    try {
        std::rethrow_exception(escaped);
    } catch (const std::bad_alloc&) {
        message = "Out of memory";
    } catch (const std::exception& e) {
        std::fprintf(stderr, "zelko: %s\n", e.what());
    } catch (...) {
    }
    try {
        fatalerror(message);
    } catch (const ProgramEnd& end) {
        return exit_code(end.status);
    } catch (...) {
    }
    return exit_code(ExitStatus::fatal_error);
}

}  // namespace

int run(host::Host& host, const std::function<void()>& program, int returned) {
    install(host);
    // A limit on the size of files makes a write fail with "File too large"
    // (the old file kept) instead of killing the program in the middle of a save.
    std::signal(SIGXFSZ, SIG_IGN);
    int status = returned;
    try {
        program();
    } catch (const ProgramEnd& end) {
        status = exit_code(end.status);
    } catch (...) {
        status = report_escaped(std::current_exception());
    }
    detail::release_folders();
    host.finish(status);
    return status;
}

int mode() { return vga().mode; }
int width() { return vga().mode == 0 ? vga().cols * 9 : vga().width; }
int height() { return vga().mode == 0 ? vga().rows * 16 : vga().height; }
int text_rows() { return vga().rows; }
int text_columns() { return vga().cols; }

int pixel(int x, int y) {
    const detail::Vga& v = vga();
    if (v.mode <= 0 || x < 0 || y < 0 || x >= v.width || y >= v.height) return -1;
    return v.pixels[static_cast<std::size_t>(y * v.width + x)];
}

static std::size_t cell_index(int row, int column) {
    const detail::Vga& v = vga();
    return static_cast<std::size_t>((row - 1) * v.cols + (column - 1));
}

std::uint8_t cell_char(int row, int column) {
    const detail::Vga& v = vga();
    if (v.mode == 0) return v.chars.at(cell_index(row, column));
    // Graphics modes: recognise the character from the cell's pixels.
    const int ch = v.cell_height;
    const unsigned char* font = ch == 8 ? fonts::vga8x8 : fonts::vga8x16;
    std::uint8_t bits[16]{};
    for (int y = 0; y < ch; ++y) {
        for (int x = 0; x < 8; ++x) {
            if (pixel((column - 1) * 8 + x, (row - 1) * ch + y) > 0) bits[y] |= static_cast<std::uint8_t>(0x80 >> x);
        }
    }
    bool blank = true;
    for (int y = 0; y < ch; ++y) blank = blank && bits[y] == 0;
    if (blank) return ' ';
    for (int code = 0; code < 256; ++code) {
        if (std::memcmp(font + code * ch, bits, static_cast<std::size_t>(ch)) == 0) return static_cast<std::uint8_t>(code);
    }
    return 0xFF;  // no glyph matches: not text
}

std::uint8_t cell_attr(int row, int column) { return vga().attrs.at(cell_index(row, column)); }

std::string row_text(int row) {
    std::string out;
    for (int c = 1; c <= vga().cols; ++c) {
        const std::uint8_t ch = cell_char(row, c);
        out.push_back(static_cast<char>(ch == 0 && vga().mode != 0 ? ' ' : ch));
    }
    return out;
}

int cursor_row() { return vga().row; }
int cursor_column() { return vga().col; }
int text_foreground() { return vga().fg; }
int text_background() { return vga().bg; }

Rgb palette(int index) {
    const auto& p = vga().pal;
    const auto i = static_cast<std::size_t>(index) * 3;
    return {p.at(i), p.at(i + 1), p.at(i + 2)};
}

const host::FrameView& frame() { return vga().frame(); }
std::span<const std::uint8_t, 256 * 8> font8x8() { return std::span(fonts::vga8x8); }
std::span<const std::uint8_t, 256 * 16> font8x16() { return std::span(fonts::vga8x16); }

}  // namespace zelko::device
