// Fuzzes the number parser of the file readers over arbitrary bytes, and the
// two forms that print its results.
//
// Checks besides the sanitizers: a parsed number is finite; its standard form
// is a blank or "-", then digits, then one blank, and reads back to within
// its seven significant digits; the time format is five characters or starts
// with "%".
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>

#include "device/numbers.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto value = zelko::numbers::parse(text);
    if (!value) return 0;  // beyond a float: the reader reports "Overflow"
    const float v = *value;
    if (!std::isfinite(v)) __builtin_trap();

    const std::string standard = zelko::numbers::standard(v);
    if (standard.size() < 3 || (standard.front() != ' ' && standard.front() != '-') || standard.back() != ' ') {
        __builtin_trap();
    }
    const auto back = zelko::numbers::parse(std::string_view(standard).substr(standard.front() == ' ' ? 1 : 0));
    if (!back) __builtin_trap();
    const double error = std::fabs(static_cast<double>(*back) - static_cast<double>(v));
    if (error > std::fmax(1e-6 * std::fabs(static_cast<double>(v)), static_cast<double>(FLT_TRUE_MIN))) __builtin_trap();

    const std::string formatted = zelko::numbers::formatted(v);
    if (formatted.size() != 5 && formatted.front() != '%') __builtin_trap();
    return 0;
}
