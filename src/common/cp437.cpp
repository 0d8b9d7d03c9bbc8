/*
 * Run-time conversion between UTF-8 and code page 437, using the table and decoder that the
 * compile-time literal also uses.
 */
#include "common/cp437.hpp"

namespace zelko::cp437 {

std::string from_utf8(std::string_view utf8) {
    std::string out;
    std::size_t pos = 0;
    while (pos < utf8.size()) {
        // Malformed input decodes to U+FFFD, which has no byte, so it is dropped too.
        if (const auto byte = from_unicode(decode_utf8(utf8, pos))) out.push_back(static_cast<char>(*byte));
    }
    return out;
}

std::string to_utf8(std::uint8_t byte) {
    char32_t cp = byte == 0 ? U' ' : to_unicode[byte];
    std::string out;
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        // Byte 0x84 is U+00E4, giving C3 A4.
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        // Three bytes are enough: the table's highest code point is U+266B (E2 99 AB).
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
    return out;
}

std::string to_utf8(std::string_view bytes) {
    std::string out;
    for (char c : bytes) out += to_utf8(static_cast<std::uint8_t>(c));
    return out;
}

}  // namespace zelko::cp437
