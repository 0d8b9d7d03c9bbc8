// The text screen as the terminal shows it after the program has ended, so
// that its last words stay above the prompt.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace zelko::host {

// Each row of the cols x rows cell grid as UTF-8 with its trailing blanks
// dropped, and the trailing empty rows dropped. With `colour`, the cells'
// attributes become ANSI colours (the cleared screen's grey on black is the
// terminal's own colours, so that the text sits naturally in any terminal),
// and a blank on a coloured background counts as something shown. Cells
// beyond the ends of `chars` or `attrs` count as blank.
std::string text_screen_for_terminal(std::span<const std::uint8_t> chars, std::span<const std::uint8_t> attrs,
                                     int cols, int rows, bool colour);

}  // namespace zelko::host
