// Code page 437: the byte set of everything the program shows and stores.
//
// One table maps each of the 256 bytes to its Unicode code point. Source files
// are UTF-8; the `_cp437` literal converts a readable literal such as
// "päällä"_cp437 to its code page 437 bytes at compile time, and fails to
// compile when a character has no byte in the code page.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zelko::cp437 {

// The Unicode code point that each byte shows as (bytes 1-31 and 127 as the
// VGA font draws them: smileys, arrows, triangles, the house).
inline constexpr std::array<char32_t, 256> to_unicode = [] {
    std::array<char32_t, 256> t{};
    constexpr char32_t low[32] = {
        0x0000, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,
        0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,
        0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
        0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC};
    constexpr char32_t high[128] = {
        0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
        0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
        0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
        0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
        0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
        0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
        0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
        0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
        0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
        0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
        0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
        0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
        0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
        0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
        0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
        0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0};
    for (std::size_t i = 0; i < 32; ++i) t[i] = low[i];
    for (std::size_t i = 32; i < 127; ++i) t[i] = static_cast<char32_t>(i);
    t[127] = 0x2302;
    for (std::size_t i = 0; i < 128; ++i) t[128 + i] = high[i];
    return t;
}();

// The byte for a code point, if the code page has one. ASCII maps to itself,
// control characters included, so "\r" and "\x10" pass through unchanged.
constexpr std::optional<std::uint8_t> from_unicode(char32_t cp) {
    if (cp < 0x80) return static_cast<std::uint8_t>(cp);
    for (std::size_t i = 1; i < 256; ++i) {
        if ((i < 32 || i >= 127) && to_unicode[i] == cp) return static_cast<std::uint8_t>(i);
    }
    return std::nullopt;
}

// Decodes one UTF-8 sequence at `pos`, advancing it. Malformed input gives
// U+FFFD and skips one byte, so a decoder loop always ends.
constexpr char32_t decode_utf8(std::string_view s, std::size_t& pos) {
    const auto b0 = static_cast<unsigned char>(s[pos]);
    int len = b0 < 0x80 ? 1 : (b0 >> 5) == 0x6 ? 2 : (b0 >> 4) == 0xE ? 3 : (b0 >> 3) == 0x1E ? 4 : 0;
    if (len == 0 || pos + static_cast<std::size_t>(len) > s.size()) {
        ++pos;
        return 0xFFFD;
    }
    char32_t cp = len == 1 ? b0 : len == 2 ? (b0 & 0x1F) : len == 3 ? (b0 & 0x0F) : (b0 & 0x07);
    for (int k = 1; k < len; ++k) {
        const auto b = static_cast<unsigned char>(s[pos + static_cast<std::size_t>(k)]);
        if ((b >> 6) != 0x2) {
            ++pos;
            return 0xFFFD;
        }
        cp = (cp << 6) | (b & 0x3F);
    }
    pos += static_cast<std::size_t>(len);
    return cp;
}

// UTF-8 text to code page 437 bytes; characters without a byte are dropped.
std::string from_utf8(std::string_view utf8);
// Code page 437 bytes to UTF-8. Byte 0 becomes a blank, as on the screen.
std::string to_utf8(std::string_view bytes);
// One byte as UTF-8.
std::string to_utf8(std::uint8_t byte);

// The compile-time literal: a fixed buffer of converted bytes.
template <std::size_t N>
struct utf8_literal {
    char text[N]{};
    consteval utf8_literal(const char (&s)[N]) {
        for (std::size_t i = 0; i < N; ++i) text[i] = s[i];
    }
};

template <std::size_t N>
struct text437 {
    char bytes[N]{};
    std::size_t size = 0;
    constexpr std::string_view view() const { return {bytes, size}; }
    operator std::string() const { return std::string(bytes, size); }
    friend bool operator==(const std::string& a, const text437& b) { return std::string_view(a) == b.view(); }
};

template <utf8_literal S>
consteval auto convert() {
    text437<sizeof(S.text)> out{};
    std::string_view in(S.text, sizeof(S.text) - 1);
    std::size_t pos = 0;
    while (pos < in.size()) {
        const char32_t cp = decode_utf8(in, pos);
        const auto byte = from_unicode(cp);
        if (!byte) throw "character has no code page 437 byte";  // stops compilation
        out.bytes[out.size++] = static_cast<char>(*byte);
    }
    return out;
}

}  // namespace zelko::cp437

namespace zelko {
template <cp437::utf8_literal S>
consteval auto operator""_cp437() {
    return cp437::convert<S>();
}
}  // namespace zelko
