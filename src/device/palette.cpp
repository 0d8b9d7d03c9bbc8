// The palettes a mode set restores: the 16 EGA colours and the default VGA
// 256-colour palette (16 EGA colours, 16 greys, then hue rings of 24 colours
// at three saturations for each of three intensities, then 8 blacks).
#include "device/private/palette.hpp"

namespace zelko::device::detail {

namespace {

constexpr std::uint8_t ega[16][3] = {
    {0, 0, 0},   {0, 0, 42},  {0, 42, 0},  {0, 42, 42},  {42, 0, 0},  {42, 0, 42},  {42, 21, 0},  {42, 42, 42},
    {21, 21, 21}, {21, 21, 63}, {21, 63, 21}, {21, 63, 63}, {63, 21, 21}, {63, 21, 63}, {63, 63, 21}, {63, 63, 63}};

constexpr std::uint8_t greys[16] = {0, 5, 8, 11, 14, 17, 20, 24, 28, 32, 36, 40, 45, 50, 56, 63};

// The five levels of one ring, from the low component to the high one.
constexpr std::uint8_t rings[3][3][5] = {
    {{0, 16, 31, 47, 63}, {31, 39, 47, 55, 63}, {45, 49, 54, 58, 63}},
    {{0, 7, 14, 21, 28}, {14, 17, 21, 24, 28}, {20, 22, 24, 26, 28}},
    {{0, 4, 8, 12, 16}, {8, 10, 12, 14, 16}, {11, 12, 13, 15, 16}}};

// One ring of 24 hues from blue through magenta, red, yellow, green, cyan.
void ring(std::uint8_t* out, const std::uint8_t (&l)[5]) {
    const std::uint8_t lo = l[0], hi = l[4];
    int i = 0;
    auto put = [&](std::uint8_t r, std::uint8_t g, std::uint8_t b) {
        out[i * 3] = r;
        out[i * 3 + 1] = g;
        out[i * 3 + 2] = b;
        ++i;
    };
    for (int k = 0; k < 4; ++k) put(l[k], lo, hi);      // blue -> magenta
    for (int k = 4; k > 0; --k) put(hi, lo, l[k]);      // magenta -> red
    for (int k = 0; k < 4; ++k) put(hi, l[k], lo);      // red -> yellow
    for (int k = 4; k > 0; --k) put(l[k], hi, lo);      // yellow -> green
    for (int k = 0; k < 4; ++k) put(lo, hi, l[k]);      // green -> cyan
    for (int k = 4; k > 0; --k) put(lo, l[k], hi);      // cyan -> blue
}

}  // namespace

void load_ega_palette(std::array<std::uint8_t, 768>& pal) {
    pal.fill(0);
    for (int i = 0; i < 16; ++i) {
        for (int c = 0; c < 3; ++c) pal[static_cast<std::size_t>(i * 3 + c)] = ega[i][c];
    }
}

void load_vga_palette(std::array<std::uint8_t, 768>& pal) {
    load_ega_palette(pal);
    for (int i = 0; i < 16; ++i) {
        for (int c = 0; c < 3; ++c) pal[static_cast<std::size_t>((16 + i) * 3 + c)] = greys[i];
    }
    int entry = 32;
    for (const auto& intensity : rings) {
        for (const auto& saturation : intensity) {
            ring(pal.data() + entry * 3, saturation);
            entry += 24;
        }
    }
    // 248-255 stay black.
}

}  // namespace zelko::device::detail
