// The three number forms the program shows and stores.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zelko::numbers {

// A blank (or "-"), the value to 7 significant digits rounded half-up with
// trailing zeros dropped and no zero before the point, exponent form when it
// needs more than 7 digit positions, then one blank: " 301 ", " .05 ", "-1.5 ",
// " 1E+07 ". Files use the same form.
std::string standard(float value);

// "###.#": five characters right-aligned, one decimal rounded half-up, "0"
// before the point; a value that needs more places is printed whole after "%".
std::string formatted(float value);

// Reads the number at the start of `text`: an optional sign, digits with an
// optional point, an optional exponent (E or D, leading zeros of its digits
// ignored); text that is not a number reads as 0. nullopt when the value is
// beyond the range of a float (an overflow).
std::optional<float> parse(std::string_view text);

}  // namespace zelko::numbers
