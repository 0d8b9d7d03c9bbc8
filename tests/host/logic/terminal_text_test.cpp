// The text screen left in the terminal after the program.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "host/logic/terminal_text.hpp"

namespace zelko::host {
namespace {

// A 25x80 text screen, cleared to grey on black.
struct TextScreen {
    std::vector<std::uint8_t> chars = std::vector<std::uint8_t>(80 * 25, ' ');
    std::vector<std::uint8_t> attrs = std::vector<std::uint8_t>(80 * 25, 0x07);
    void print(int row, int col, std::string_view text, std::uint8_t attr) {
        for (std::size_t i = 0; i < text.size(); ++i) {
            const std::size_t cell = static_cast<std::size_t>((row - 1) * 80 + col - 1) + i;
            chars[cell] = static_cast<std::uint8_t>(text[i]);
            attrs[cell] = attr;
        }
    }
    std::string show(bool colour) const { return text_screen_for_terminal(chars, attrs, 80, 25, colour); }
};

TEST(TerminalText, PlainTextDropsTrailingBlanksAndEmptyRows) {
    // Given a framed title on blue and a line below it, in code page 437
    TextScreen s;
    s.print(1, 31, " \xC9\xCD\xCD\xBB ", 0x17);
    s.print(2, 35, "Zelko", 0x1E);
    s.print(4, 23, "  p\x84\x84ll\x84  ", 0x0F);
    // When it is written to a file or pipe
    // Then the rows are UTF-8 without trailing blanks, and the output stops
    // after the last row with text
    EXPECT_EQ(s.show(false), std::string(30, ' ') + " ╔══╗\n" + std::string(34, ' ') + "Zelko\n\n" +
                                 std::string(22, ' ') + "  päällä\n");
}

TEST(TerminalText, TerminalGetsTheColoursAndKeepsColouredBlanks) {
    TextScreen s;
    s.print(1, 2, " A ", 0x17);  // grey on blue, with blanks on both sides
    s.print(2, 1, "B", 0x0E);    // yellow on black
    s.print(3, 1, "C", 0x07);    // the cleared screen's own colours
    EXPECT_EQ(s.show(true),
              " \x1b[0;37;44m A \x1b[0m\n"
              "\x1b[0;93;40mB\x1b[0m\n"
              "C\n");
}

}  // namespace
}  // namespace zelko::host
