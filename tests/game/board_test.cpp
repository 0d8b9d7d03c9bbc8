// The game screen's frame and the dartboard, read back from the framebuffer.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "common/cp437.hpp"
#include "device/machine.hpp"
#include "device/screen.hpp"
#include "game/board.hpp"
#include "game/game.hpp"
#include "support/harness.hpp"

namespace zelko {
namespace {

using testing::run_procedure;

// The colours used in a text cell of the 640x480 screen (0 included).
std::set<int> cell_colours(int row, int column) {
    std::set<int> colours;
    for (int y = (row - 1) * 16; y < row * 16; ++y) {
        for (int x = (column - 1) * 8; x < column * 8; ++x) colours.insert(device::pixel(x, y));
    }
    return colours;
}

std::string cells(int row, int column, int count) {
    return device::row_text(row).substr(static_cast<std::size_t>(column - 1), static_cast<std::size_t>(count));
}

std::vector<int> all_pixels() {
    std::vector<int> out;
    for (int y = 0; y < 480; ++y) {
        for (int x = 0; x < 640; ++x) out.push_back(device::pixel(x, y));
    }
    return out;
}

TEST(GameScreen, DrawsFramePanelAndStartValues) {
    for (const float mode : {301.0f, 501.0f, 401.0f}) {
        // Given the game mode
        float gamemode = mode;

        // When the game screen is drawn
        const auto run = run_procedure("", [&] { gamescreen(gamemode); });

        // Then the panel shows its labels, the mode's points (none for another mode) and 0.0
        ASSERT_EQ(run.status, -1);
        ASSERT_EQ(device::mode(), 12);
        EXPECT_EQ(cells(2, 4, 11), "ZELKO v.2.1");
        EXPECT_EQ(cells(6, 1, 6), "NIMI: ");
        const std::string points = mode == 301 ? "301" : mode == 501 ? "501" : "   ";
        EXPECT_EQ(cells(8, 1, 17), "PISTEET: " + points + "     ") << mode;
        EXPECT_EQ(cells(10, 1, 17), "AIKA:   0.0      ");
        EXPECT_EQ(cells(12, 1, 17), "SARJAN TIKAT:    ");
        EXPECT_EQ(cells(14, 1, 3), "1. ");
        EXPECT_EQ(cells(16, 1, 3), "2. ");
        EXPECT_EQ(cells(18, 1, 3), "3. ");
        EXPECT_EQ(cell_colours(6, 1), (std::set<int>{0, 14}));
        EXPECT_EQ(cell_colours(10, 9), (std::set<int>{0, 7}));
        EXPECT_EQ(device::text_foreground(), 7);
    }
}

TEST(GameScreen, BarsAndTitleBoxAndBlackBoardArea) {
    // Given / When the game screen of a 301 game
    float gamemode = 301;
    const auto run = run_procedure("", [&] { gamescreen(gamemode); });
    ASSERT_EQ(run.status, -1);

    // Then the three yellow bars and the white title box are where the frame puts them
    for (int y = 0; y < 480; ++y) {
        for (int x = 140; x <= 142; ++x) ASSERT_EQ(device::pixel(x, y), 14) << x << "," << y;
    }
    for (int x = 0; x <= 140; ++x) {
        for (int y : {53, 54, 55, 310, 311, 312}) ASSERT_EQ(device::pixel(x, y), 14) << x << "," << y;
        if (x < 140) {
            EXPECT_EQ(device::pixel(x, 52), 0);
            EXPECT_EQ(device::pixel(x, 313), 0);
        }
    }
    for (int x = 12; x <= 122; ++x) {
        EXPECT_EQ(device::pixel(x, 9), 15);
        EXPECT_EQ(device::pixel(x, 36), 15);
    }
    for (int y = 9; y <= 36; ++y) {
        EXPECT_EQ(device::pixel(12, y), 15);
        EXPECT_EQ(device::pixel(122, y), 15);
    }
    // and nothing right of the vertical bar
    for (int y = 0; y < 480; ++y) {
        for (int x = 143; x < 640; ++x) ASSERT_EQ(device::pixel(x, y), 0) << x << "," << y;
    }
}

// The game screen with the board drawn on it.
testing::RunResult draw_board_screen() {
    return run_procedure("", [] {
        float gamemode = 301;
        gamescreen(gamemode);
        drawboard();
    });
}

TEST(Dartboard, RegionsCarryTheirPassColours) {
    // Given / When the board is drawn on the game screen
    const auto run = draw_board_screen();
    ASSERT_EQ(run.status, -1);

    // Then seeds, centre and rings carry the colours of their passes
    struct Expect {
        int x, y, colour;
    };
    for (const Expect e : {Expect{355, 130, 2}, {420, 165, 2}, {395, 75, 4}, {395, 140, 4}, {340, 85, 1},
                           {365, 145, 1}, {395, 180, 0}, {395, 240, 4}, {405, 240, 1}, {395, 60, 0},
                           {560, 240, 1}, {230, 240, 1}}) {
        EXPECT_EQ(device::pixel(e.x, e.y), e.colour) << e.x << "," << e.y;
    }
    // the brown of the light single areas
    EXPECT_EQ(device::palette(2), (device::Rgb{35, 25, 10}));
    // the wires show in light grey outside the 25 ring (wire 5 at x 300 runs at y 225)...
    EXPECT_EQ(device::pixel(300, 225), 7);
    EXPECT_EQ(device::pixel(395, 70), 7);  // the outer circle straight up
    // ...but not inside it: between the bull and radius 16 everything is blue
    for (int y = 240 - 16; y <= 240 + 16; ++y) {
        for (int x = 395 - 16; x <= 395 + 16; ++x) {
            const double r = std::hypot(x - 395, y - 240);
            if (r > 7.5 && r < 14.5) {
                ASSERT_EQ(device::pixel(x, y), 1) << x << "," << y;
            }
            if (r < 4.5) {
                ASSERT_EQ(device::pixel(x, y), 4) << x << "," << y;
            }
        }
    }
    // and nothing of the board reaches beyond radius 171 but the numbers in white
    for (int y = 0; y < 480; ++y) {
        for (int x = 143; x < 640; ++x) {
            if (std::hypot(x - 395, y - 240) > 171.5 && y >= 16) {
                const int c = device::pixel(x, y);
                ASSERT_TRUE(c == 0 || c == 15) << x << "," << y << " is " << c;
            }
        }
    }
    EXPECT_EQ(cells(1, 20, 12), "ESC = LOPETA");
    EXPECT_EQ(cell_colours(1, 20), (std::set<int>{0, 15}));
}

TEST(Dartboard, NumbersAreTheFontGlyphsPutOnBlack) {
    // Given / When the board is drawn
    const auto run = draw_board_screen();
    ASSERT_EQ(run.status, -1);

    // Then each label's 17x13 block holds exactly its two glyphs (the block
    // starts one pixel left of the scratch cell), so a one-digit number shows
    // no trace of the digit before it
    struct Label {
        const char* text;
        int x, y;
    };
    const Label labels[] = {{"20", 387, 47},  {"5 ", 329, 58},  {"12", 275, 80},  {"9 ", 241, 123},
                            {"14", 206, 176}, {"11", 199, 234}, {"8 ", 213, 290}, {"16", 234, 344},
                            {"7 ", 281, 385}, {"19", 328, 412}, {"3 ", 391, 420}, {"17", 444, 412},
                            {"2 ", 501, 385}, {"15", 540, 344}, {"10", 567, 290}, {"6 ", 576, 234},
                            {"13", 567, 176}, {"4 ", 539, 123}, {"18", 498, 80},  {"1 ", 455, 58}};
    const auto font = device::font8x16();
    for (const Label& l : labels) {
        for (int by = 0; by < 13; ++by) {
            for (int bx = 0; bx < 17; ++bx) {
                bool lit = false;
                if (bx >= 1) {
                    const auto ch = static_cast<unsigned char>(l.text[(bx - 1) / 8]);
                    lit = (font[ch * 16 + by] & (0x80 >> ((bx - 1) % 8))) != 0;
                }
                ASSERT_EQ(device::pixel(l.x + bx, l.y + by), lit ? 15 : 0)
                    << "label " << l.text << " at " << bx << "," << by;
            }
        }
    }
    // and the scratch cell is blank again, the cursor at the start of row 29
    for (int y = 27 * 16; y < 28 * 16; ++y) {
        for (int x = 0; x < 32; ++x) ASSERT_EQ(device::pixel(x, y), 0) << x << "," << y;
    }
    EXPECT_EQ(device::cursor_row(), 29);
    EXPECT_EQ(device::cursor_column(), 1);
    EXPECT_EQ(device::text_foreground(), 15);
}

TEST(Dartboard, RedrawAfterTheBlackBoxIsIdentical) {
    // Given a drawn board
    std::vector<int> first, second;
    const auto run = run_procedure("", [&] {
        float gamemode = 301;
        gamescreen(gamemode);
        drawboard();
        first = all_pixels();
        // When the game loop's black box covers it and it is drawn again
        fillbox(143, 0, 640, 480, 0);
        drawboard();
        second = all_pixels();
    });

    // Then the screen is the same, pixel for pixel
    ASSERT_EQ(run.status, -1);
    EXPECT_TRUE(first == second);
}

}  // namespace
}  // namespace zelko
