// The title picture behind the menus: the title printed small, read back
// from the screen and redrawn three times larger, bevelled in greys, recoloured
// with a red-to-orange ramp row by row, the credit line, and the frame around
// the menu area.
#include <cmath>

#include "common/cp437.hpp"
#include "device/screen.hpp"
#include "screens/screens.hpp"

namespace zelko {

namespace {

// The credit line printed after the corner character 184: 21 characters
// beginning with a blank, the authors and the year.
const std::string creditline = " (C) Zelko-tiimi 2026"_cp437;

// Palette entry 100 + c of the ramp, packed as red + 256 * green. The factor
// 1.8 is the single-precision constant, and its product with c is taken
// exactly before rounding down, so 1.8 * 5 gives 8 and not 9.
float rampcolour(const float& c) {
    const float red = std::floor(2.5f * c) + 8;
    const auto green = static_cast<float>(std::floor(static_cast<double>(1.8f) * static_cast<double>(c)));
    return green * 256 + red;
}

}  // namespace

void titlescreen() {
    // The title in the normal font: x 120-207, y 176-183.
    textcolour(15);
    movecursor(23, 16);
    printtext("ZELKO v.2.1"_cp437);

    // Every lit pixel of it becomes a 3x3 block in colour 8 at the top.
    for (float x = 119; x <= 207; x++) {
        for (float y = 175; y <= 183; y++) {
            if (readpixel(x, y) == 15) fillbox(3 * x - 330, 3 * y - 522, 3 * x - 328, 3 * y - 520, 8);
        }
    }

    movecursor(23, 16);
    printtext("           "_cp437);

    // Bevel: a pixel next to the enlarged letters takes the grey of the last
    // neighbour in this order that belongs to a letter.
    for (float x = 29; x <= 291; x++) {
        for (float y = 5; y <= 27; y++) {
            if (readpixel(x, y) != 8) {
                if (readpixel(x + 1, y + 1) == 8) plotpixel(x, y, 30);
                if (readpixel(x + 1, y) == 8) plotpixel(x, y, 27);
                if (readpixel(x, y + 1) == 8) plotpixel(x, y, 27);
                if (readpixel(x + 1, y - 1) == 8) plotpixel(x, y, 24);
                if (readpixel(x - 1, y + 1) == 8) plotpixel(x, y, 24);
                if (readpixel(x, y - 1) == 8) plotpixel(x, y, 22);
                if (readpixel(x - 1, y) == 8) plotpixel(x, y, 22);
                if (readpixel(x - 1, y - 1) == 8) plotpixel(x, y, 20);
            }
        }
    }

    for (float c = 0; c <= 22; c++) setpalette(100 + c, rampcolour(c));

    // Each pixel row of the letters takes its own ramp entry.
    for (float x = 29; x <= 291; x++) {
        for (float y = 5; y <= 27; y++) {
            if (readpixel(x, y) == 8) plotpixel(x, y, y + 95);
        }
    }

    textcolour(8);
    movecursor(19, 10);
    printtext("\xB8", LineEnd::no);
    printtext(creditline);

    // The credit line's pixel rows take ramp entries 108 to 110 (the colour
    // is rounded to the nearest entry; y / 3 is never a half).
    for (float x = 55; x <= 265; x++) {
        for (float y = 140; y <= 168; y++) {
            if (readpixel(x, y) == 8) plotpixel(x, y, y / 3 + 60);
        }
    }

    // The frame around the menu area, text rows 6 to 17.
    fillbox(50, 34, 270, 34, 112);
    fillbox(50, 137, 270, 137, 112);
    fillbox(50, 34, 50, 137, 112);
    fillbox(270, 34, 270, 137, 112);
}

}  // namespace zelko
