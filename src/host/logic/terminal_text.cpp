/*
 * Builds the text row by row: it finds the last cell that shows something, writes the cells up to
 * there as UTF-8, and puts a colour sequence in front of a cell whose attribute differs from the
 * one in force. Finished rows are collected first, because whether an empty row is dropped depends
 * on the rows below it.
 */
#include "host/logic/terminal_text.hpp"

#include <vector>

#include "common/cp437.hpp"

namespace zelko::host {

std::string text_screen_for_terminal(std::span<const std::uint8_t> chars, std::span<const std::uint8_t> attrs,
                                     int cols, int rows, bool colour) {
    constexpr std::uint8_t plain = 0x07;
    // VGA colour order (blue before red) to ANSI order (red before blue).
    constexpr int ansi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    if (cols <= 0 || rows <= 0) return {};
    auto char_at = [&](std::size_t i) -> std::uint8_t { return i < chars.size() ? chars[i] : ' '; };
    auto attr_at = [&](std::size_t i) -> std::uint8_t { return i < attrs.size() ? attrs[i] : plain; };
    auto blank = [&](std::size_t i) {
        const std::uint8_t ch = char_at(i);
        const bool empty = ch == 0 || ch == ' ' || ch == 0xFF;
        return empty && (!colour || (attr_at(i) & 0x70) == 0);
    };
    std::vector<std::string> lines;
    for (int r = 0; r < rows; ++r) {
        const std::size_t row = static_cast<std::size_t>(r) * static_cast<std::size_t>(cols);
        // A row of blanks ends with last at -1, so the cell loop does not run and the line stays
        // empty.
        int last = cols - 1;
        while (last >= 0 && blank(row + static_cast<std::size_t>(last))) --last;
        std::string line;
        std::uint8_t current = plain;
        for (int c = 0; c <= last; ++c) {
            const std::size_t i = row + static_cast<std::size_t>(c);
            if (colour && attr_at(i) != current) {
                current = attr_at(i);
                if (current == plain) {
                    line += "\x1b[0m";
                } else {
                    const int fg = current & 0x0F;
                    const int bg = (current >> 4) & 0x07;
                    // Attribute 0x1E has foreground 14 and background 1, giving 93 and 44. The
                    // leading 0 clears the previous colours first. The top bit of the attribute is
                    // masked off.
                    line += "\x1b[0;" + std::to_string((fg < 8 ? 30 : 90) + ansi[fg & 7]) + ";" +
                            std::to_string(40 + ansi[bg]) + "m";
                }
            }
            line += cp437::to_utf8(char_at(i));
        }
        // Each row starts from the plain attribute again, so a colour still in force has to end
        // here or it would run into the next row or the prompt.
        if (current != plain) line += "\x1b[0m";
        lines.push_back(std::move(line));
    }
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    std::string out;
    for (const auto& l : lines) out += l + "\n";
    return out;
}

}  // namespace zelko::host
