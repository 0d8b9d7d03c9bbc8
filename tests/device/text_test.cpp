// Screen modes, palettes, fonts and printing.
#include <gtest/gtest.h>

#include <filesystem>

#include "common/cp437.hpp"
#include "device_test_support.hpp"

namespace zelko {
namespace {

using testing::DeviceTest;
using testing::run_status;

class Text : public ::testing::Test, protected DeviceTest {};

// Which pixels of a cell are lit, as the font's row bytes.
std::vector<int> cell_rows(int row, int column, int height) {
    std::vector<int> rows;
    for (int y = 0; y < height; ++y) {
        int bits = 0;
        for (int x = 0; x < 8; ++x) {
            // Rows and columns count from 1, pixels from 0: column 2 starts at x 8. The leftmost
            // pixel is the top bit, as in the font bytes. Any colour above 0 counts as lit, so the
            // result shows a glyph only where the cell's background is 0.
            if (device::pixel((column - 1) * 8 + x, (row - 1) * height + y) > 0) bits |= 0x80 >> x;
        }
        rows.push_back(bits);
    }
    return rows;
}

TEST_F(Text, ModeSetGivesItsPaletteGridAndColours) {
    setmode(13);
    EXPECT_EQ(device::width(), 320);
    EXPECT_EQ(device::text_rows(), 25);
    EXPECT_EQ(device::text_columns(), 40);
    EXPECT_EQ(device::text_foreground(), 15);
    EXPECT_EQ(device::palette(3), (device::Rgb{0, 42, 42}));
    EXPECT_EQ(device::palette(14), (device::Rgb{63, 63, 21}));
    EXPECT_EQ(device::palette(20), (device::Rgb{14, 14, 14}));
    EXPECT_EQ(device::palette(40), (device::Rgb{63, 0, 0}));
    EXPECT_EQ(device::palette(112), (device::Rgb{28, 0, 0}));
    EXPECT_EQ(device::palette(56), (device::Rgb{31, 31, 63}));
    EXPECT_EQ(device::palette(248), (device::Rgb{0, 0, 0}));

    setmode(12);
    EXPECT_EQ(device::width(), 640);
    EXPECT_EQ(device::text_rows(), 30);
    EXPECT_EQ(device::palette(6), (device::Rgb{42, 21, 0}));
    setwidth(80, 30);  // changes nothing
    EXPECT_EQ(device::text_rows(), 30);

    setmode(0);
    setwidth(80, 25);
    EXPECT_EQ(device::text_columns(), 80);
    EXPECT_EQ(device::text_foreground(), 7);
    EXPECT_EQ(device::cell_attr(1, 1), 0x07);
    EXPECT_EQ(device::frame().width, 720);
    EXPECT_EQ(device::frame().height, 400);
}

TEST_F(Text, SelectingTheModeInUseChangesNothing) {
    setmode(13);
    plotpixel(5, 5, 9);
    // The value holds red in its lowest byte, so 1 gives a red of 1, and the second setmode must
    // not bring back the mode's own entry 9.
    setpalette(9, 1);
    textcolour(3);
    setmode(13);
    EXPECT_EQ(device::pixel(5, 5), 9);
    EXPECT_EQ(device::palette(9), (device::Rgb{1, 0, 0}));
    EXPECT_EQ(device::text_foreground(), 3);
}

TEST_F(Text, CharactersRepaintTheirWholeCellFromTheVgaFonts) {
    setmode(13);
    const std::uint8_t smiley[8] = {0x7E, 0x81, 0xA5, 0x81, 0xBD, 0x99, 0x81, 0x7E};
    EXPECT_TRUE(std::equal(smiley, smiley + 8, device::font8x8().begin() + 8));
    // Paints both cells in colour 5 first; otherwise unlit pixels could be 0 already and the
    // checks could not tell whether printing wrote them.
    fillbox(0, 0, 15, 7, 5);
    textcolour(14);
    printtext("A ", LineEnd::no);
    EXPECT_EQ(cell_rows(1, 1, 8), (std::vector<int>{0x30, 0x78, 0xCC, 0xCC, 0xFC, 0xCC, 0xCC, 0x00}));
    EXPECT_EQ(device::pixel(2, 0), 14);
    EXPECT_EQ(device::pixel(0, 0), 0);               // unlit pixels become colour 0
    EXPECT_EQ(cell_rows(1, 2, 8), std::vector<int>(8, 0));  // a blank erases
    // The 8x8 letters light only the first seven columns and rows of a cell.
    for (int code = 'A'; code <= 'Z'; ++code) {
        // Glyph bytes lie at code * 8 + row; the eighth byte is the bottom row and bit 0 the
        // rightmost column.
        EXPECT_EQ(device::font8x8()[code * 8 + 7], 0) << char(code);
        for (int y = 0; y < 8; ++y) EXPECT_EQ(device::font8x8()[code * 8 + y] & 1, 0) << char(code);
    }

    setmode(12);
    textcolour(7);
    printtext("ZELKO"_cp437);
    EXPECT_EQ(device::row_text(1).substr(0, 6), "ZELKO ");
    // Mode 12 cells are 16 lines high, so y 16 is the first line of row 2 and must stay empty.
    EXPECT_EQ(device::pixel(0, 16), 0);
}

TEST_F(Text, AnItemThatDoesNotFitStartsOnTheNextRowALongerOneWraps) {
    setmode(13);
    // Column 35 leaves six places, 35 to 40, for nine characters. The whole text moves down and
    // the six places stay blank.
    movecursor(1, 35);
    printtext("123456789", LineEnd::no);
    EXPECT_EQ(device::row_text(1).substr(34), std::string(6, ' '));
    EXPECT_EQ(device::row_text(2).substr(0, 9), "123456789");

    movecursor(5, 1);
    // 45 characters fit on no row, so moving down would not help: the text starts where the cursor
    // is and breaks after 40.
    printtext(std::string(40, 'x') + "yyyyy");
    EXPECT_EQ(device::row_text(5), std::string(40, 'x'));
    EXPECT_EQ(device::row_text(6).substr(0, 6), "yyyyy ");
    EXPECT_EQ(device::cursor_row(), 7);
    EXPECT_EQ(device::cursor_column(), 1);

    // A row filled exactly, then the line end: the next text goes one row down, not two.
    movecursor(10, 1);
    printtext(std::string(40, 'z'));
    EXPECT_EQ(device::cursor_row(), 11);
    EXPECT_EQ(device::cursor_column(), 1);
}

TEST_F(Text, ALineEndOnTheLastTwoRowsScrollsAllButTheLastRow) {
    setmode(13);
    movecursor(2, 1);
    printtext("B");
    movecursor(25, 1);
    printtext("Z", LineEnd::no);
    movecursor(24, 1);
    // The line end on row 24 moves rows 1 to 24 up by one: X lands on 23, B on 1, row 24 is blank,
    // and Z on row 25 stays. The cursor remains on 24.
    printtext("X");
    EXPECT_EQ(device::row_text(1)[0], 'B');
    EXPECT_EQ(device::row_text(23)[0], 'X');
    EXPECT_EQ(device::row_text(24)[0], ' ');
    EXPECT_EQ(device::row_text(25)[0], 'Z');
    EXPECT_EQ(device::cursor_row(), 24);

    movecursor(25, 1);
    printtext("W");  // the last row prints, and its line end scrolls as well
    EXPECT_EQ(device::row_text(22)[0], 'X');
    EXPECT_EQ(device::row_text(25)[0], 'W');
    EXPECT_EQ(device::cursor_row(), 24);

    setmode(0);
    movecursor(24, 1);
    printtext("T");
    EXPECT_EQ(device::cell_char(23, 1), 'T');
}

TEST_F(Text, NumbersPrintInTheirForms) {
    setmode(12);
    movecursor(8, 9);
    printnumber(301, LineEnd::no);
    printformatted(12.25f);
    // Two blanks stand between the numbers: the one that ends " 301 " and the one that pads 12.3
    // to five characters.
    EXPECT_EQ(device::row_text(8).substr(8, 10), " 301  12.3");
}

TEST_F(Text, TextModeCellsCarryTheirColours) {
    setmode(0);
    setwidth(80, 25);
    textcolour(14, 1);
    movecursor(2, 35);
    printtext("Zelko v.2.1");
    EXPECT_EQ(device::cell_char(2, 35), 'Z');
    // Background 1 in the high half, foreground 14 in the low half: 1 * 16 + 14 = 0x1E.
    EXPECT_EQ(device::cell_attr(2, 35), 0x1E);
    EXPECT_EQ(device::cell_attr(2, 34), 0x07);
    EXPECT_EQ(device::cursor_row(), 3);
    // The rendering: 9x16 cells, the ninth column blank for a letter.
    const auto& f = device::frame();
    // Pixel row 31 is the last of text row 2, and x 34 * 9 + 8 is the ninth column of the Z;
    // unlit, it shows background 1.
    EXPECT_EQ(f.pixels[(16 + 15) * 720 + 34 * 9 + 8], 1);
}

TEST_F(Text, ClearingTextModeSetsEveryCellToColourZero) {
    // Given text on a blue background
    setmode(0);
    // Blue matters here: a clear that used the current colours would leave 0x10 in the bits the
    // loop masks with 0x70.
    textcolour(14, 1);
    printtext("Zelko");
    // When the screen is cleared
    clearscreen();
    // Then every cell is a blank on colour 0, the cursor home
    for (int r = 1; r <= 25; ++r) {
        for (int c = 1; c <= 80; ++c) {
            ASSERT_EQ(device::cell_char(r, c), ' ');
            ASSERT_EQ(device::cell_attr(r, c) & 0x70, 0) << r << "," << c;
        }
    }
    EXPECT_EQ(device::cursor_row(), 1);
    EXPECT_EQ(device::cursor_column(), 1);
    EXPECT_EQ(device::frame().pixels[0], 0);
}

TEST_F(Text, InvalidArgumentsAreAnIllegalFunctionCall) {
    // Each entry sets its own mode because it starts on a fresh machine. Several values sit just
    // past a limit: mode 13 has 25 rows and 40 columns, the parts of a colour end at 63, and mode
    // 12 has colours 0 to 15.
    const std::function<void()> bad[] = {
        [] { setmode(7); },
        [] { setmode(13); movecursor(26, 1); },
        [] { setmode(13); movecursor(1, 41); },
        [] { setmode(12); textcolour(16); },
        [] { setmode(12); setwidth(40, 25); },
        [] { setmode(13); setpalette(1, 64); },
        [] { setmode(13); setpalette(1, 64 * 256); },
        [] { setmode(12); setpalette(16, 0); },
        [] { setmode(0); plotpixel(1, 1, 1); },
    };
    for (const auto& body : bad) {
        device::install(host);
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(run_status(body), 1);
        EXPECT_NE(::testing::internal::GetCapturedStderr().find("Illegal function call"), std::string::npos);
    }
}

TEST_F(Text, TheFatalErrorReportShowsTheMessageAndWaitsForAKey) {
    setmode(13);
    // The report waits for a key, and the fake host ends a run that waits with none queued with
    // status 3, so without this key the status would not be 1.
    host.keys.push_back({'a', 0});
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(run_status([] { openread("puuttuu.dat", 1); }), 1);
    // the file named with the folder it was looked for in
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "zelko: " + (std::filesystem::current_path() / "puuttuu.dat").string() + ": File not found\n");
    EXPECT_EQ(device::row_text(1).substr(0, 14), "File not found");
    EXPECT_EQ(device::row_text(2).substr(0, 31), "Hit any key to return to system");
    EXPECT_TRUE(host.keys.empty());  // the key was taken
}

}  // namespace
}  // namespace zelko
