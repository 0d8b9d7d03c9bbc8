// The title picture: the enlarged, bevelled and recoloured title, the colour
// ramp, the credit line and the frame, read back from the framebuffer.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>

#include "common/cp437.hpp"
#include "device/machine.hpp"
#include "device/screen.hpp"
#include "screens/screens.hpp"
#include "support/harness.hpp"

namespace zelko {
namespace {

using testing::run_procedure;

// Draws the title screen the way the main program does, on a fresh screen.
testing::RunResult drawtitle() {
    return run_procedure("", [] {
        setmode(13);
        clearscreen();
        titlescreen();
    });
}

// Whether the 8x8 glyph `ch` lights its pixel (gx, gy).
bool lit(std::uint8_t ch, int gx, int gy) { return (device::font8x8()[ch * 8 + gy] & (0x80 >> gx)) != 0; }

// The enlarged title as the font gives it: "ZELKO v.2.1" at text row 23,
// column 16, each lit pixel (x, y) a 3x3 block from (3x - 330, 3y - 522).
struct Letters {
    std::array<std::array<bool, 320>, 200> on{};
    bool at(int x, int y) const { return x >= 0 && x < 320 && y >= 0 && y < 200 && on[y][x]; }
};
Letters bigletters() {
    Letters m;
    const std::string title = "ZELKO v.2.1";
    for (std::size_t i = 0; i < title.size(); ++i) {
        for (int gy = 0; gy < 8; ++gy) {
            for (int gx = 0; gx < 8; ++gx) {
                if (!lit(static_cast<std::uint8_t>(title[i]), gx, gy)) continue;
                const int x = 120 + 8 * static_cast<int>(i) + gx, y = 176 + gy;
                for (int dy = 0; dy < 3; ++dy) {
                    for (int dx = 0; dx < 3; ++dx) m.on[3 * y - 522 + dy][3 * x - 330 + dx] = true;
                }
            }
        }
    }
    return m;
}

// The grey of a background pixel: the last of the neighbours, in the bevel's
// order, that is a letter pixel; 0 when none is.
int bevelgrey(const Letters& m, int x, int y) {
    struct Neighbour {
        int dx, dy, grey;
    };
    constexpr Neighbour order[] = {{1, 1, 30},  {1, 0, 27},  {0, 1, 27},  {1, -1, 24},
                                   {-1, 1, 24}, {0, -1, 22}, {-1, 0, 22}, {-1, -1, 20}};
    int grey = 0;
    for (const Neighbour& n : order) {
        if (m.at(x + n.dx, y + n.dy)) grey = n.grey;
    }
    return grey;
}

TEST(Titlescreen, SetsTheRampWithSinglePrecisionFactorAndNothingElse) {
    // Given the palette of a fresh mode-13 screen
    std::array<device::Rgb, 256> before{};
    auto run = run_procedure("", [&] {
        setmode(13);
        clearscreen();
        for (int i = 0; i < 256; ++i) before[static_cast<std::size_t>(i)] = device::palette(i);
        // When the title screen is drawn
        titlescreen();
    });
    ASSERT_EQ(run.status, -1);

    // Then entries 100 to 122 hold the red-to-orange ramp (green rounds down
    // from the single-precision 1.8: 8, 17, 26 and 35 at c = 5, 10, 15, 20)
    // and every other entry is as the mode set it
    constexpr int red[23] = {8, 10, 13, 15, 18, 20, 23, 25, 28, 30, 33, 35, 38, 40, 43, 45, 48, 50, 53, 55, 58, 60, 63};
    constexpr int green[23] = {0, 1, 3, 5, 7, 8, 10, 12, 14, 16, 17, 19, 21, 23, 25, 26, 28, 30, 32, 34, 35, 37, 39};
    for (int i = 0; i < 256; ++i) {
        const device::Rgb expected =
            i >= 100 && i <= 122 ? device::Rgb{red[i - 100], green[i - 100], 0} : before[static_cast<std::size_t>(i)];
        EXPECT_EQ(device::palette(i), expected) << "entry " << i;
    }
}

TEST(Titlescreen, TitleBandHoldsRecolouredLettersAndTheirBevel) {
    // Given the title screen
    auto run = drawtitle();
    const Letters letters = bigletters();

    // Then every pixel of the band is what the enlarged font gives: a letter
    // pixel in ramp entry y + 95, a pixel beside a letter in its bevel grey,
    // the rest black; no pixel keeps colour 8 and the small title is gone
    int letterpixels = 0;
    for (int y = 0; y < 34; ++y) {
        for (int x = 0; x < 320; ++x) {
            const int expected = letters.at(x, y) ? y + 95 : bevelgrey(letters, x, y);
            letterpixels += letters.at(x, y) ? 1 : 0;
            ASSERT_EQ(device::pixel(x, y), expected) << "pixel (" << x << "," << y << ")";
        }
    }
    EXPECT_GT(letterpixels, 500);
    for (int y = 176; y < 184; ++y) {
        for (int x = 120; x < 208; ++x) ASSERT_EQ(device::pixel(x, y), 0) << "small title at (" << x << "," << y << ")";
    }
}

TEST(Titlescreen, BevelGivesGapsAndLoneCornersTheirGreys) {
    // Given letter pixels of colour 8 placed in the blank between "O" and "v"
    // before the title is drawn: two one pixel apart, and one on its own
    const Letters m = bigletters();
    for (int y = 5; y <= 27; ++y) {
        for (int x = 153; x <= 172; ++x) ASSERT_FALSE(m.at(x, y)) << "the blank holds a letter at " << x << "," << y;
    }
    auto run = run_procedure("", [] {
        setmode(13);
        clearscreen();
        plotpixel(158, 10, 8);
        plotpixel(160, 10, 8);
        plotpixel(166, 20, 8);
        // When the title screen is drawn
        titlescreen();
    });

    // Then the pixel between the two ends 22 (its left neighbour matches after
    // its right one), the pixel touching the lone one only at its lower right
    // corner 30, and the one touching it only at its upper left corner 20
    EXPECT_EQ(device::pixel(159, 10), 22);
    EXPECT_EQ(device::pixel(165, 19), 30);
    EXPECT_EQ(device::pixel(167, 21), 20);
    // and the placed pixels themselves take the ramp of their rows
    EXPECT_EQ(device::pixel(158, 10), 105);
    EXPECT_EQ(device::pixel(166, 20), 115);
}

TEST(Titlescreen, CreditLineFollowsTheCornerInRampEntries) {
    // Given the title screen
    auto run = drawtitle();

    // Then text row 19 from column 10 shows character 184 and a credit line of
    // 21 characters beginning with a blank, its pixel rows 144-151 in ramp
    // entries 108, 108, 109, 109, 109, 110, 110, 110, and nothing else near it
    const std::string credit = "\xB8" + std::string(" (C) Zelko-tiimi 2026");
    ASSERT_EQ(credit.size(), 22u);
    constexpr int rowcolour[8] = {108, 108, 109, 109, 109, 110, 110, 110};
    for (int y = 140; y <= 168; ++y) {
        for (int x = 55; x <= 265; ++x) {
            int expected = 0;
            const int k = (x - 72) / 8;
            if (y >= 144 && y <= 151 && x >= 72 && k < 22 && lit(static_cast<std::uint8_t>(credit[k]), (x - 72) % 8, y - 144)) {
                expected = rowcolour[y - 144];
            }
            ASSERT_EQ(device::pixel(x, y), expected) << "pixel (" << x << "," << y << ")";
        }
    }
}

TEST(Titlescreen, FrameEnclosesTheMenuAreaInEntry112) {
    // Given the title screen
    auto run = drawtitle();

    // Then the four one-pixel lines of the frame are in entry 112, with black
    // on both sides of each
    for (int x = 50; x <= 270; ++x) {
        EXPECT_EQ(device::pixel(x, 34), 112);
        EXPECT_EQ(device::pixel(x, 137), 112);
        if (x > 50 && x < 270) {
            EXPECT_EQ(device::pixel(x, 35), 0);
            EXPECT_EQ(device::pixel(x, 136), 0);
        }
    }
    for (int y = 34; y <= 137; ++y) {
        EXPECT_EQ(device::pixel(50, y), 112);
        EXPECT_EQ(device::pixel(270, y), 112);
        EXPECT_EQ(device::pixel(49, y), 0);
        EXPECT_EQ(device::pixel(271, y), 0);
    }
    EXPECT_EQ(device::pixel(50, 33), 0);
    EXPECT_EQ(device::pixel(270, 138), 0);
}

TEST(Titlescreen, EndsWithColour8AndTheCursorBelowTheCredit) {
    // Given the title screen
    auto run = drawtitle();

    // Then the text colour is 8 and the cursor stands at row 20, column 1
    EXPECT_EQ(device::text_foreground(), 8);
    EXPECT_EQ(device::cursor_row(), 20);
    EXPECT_EQ(device::cursor_column(), 1);
}

}  // namespace
}  // namespace zelko
