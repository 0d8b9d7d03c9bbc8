#include "support/case_names.hpp"

#include <cctype>

namespace zelko::testing {

namespace {

bool is_name(std::string_view label) {
    if (label.empty()) return false;
    for (const char c : label) {
        if (std::isalnum(static_cast<unsigned char>(c)) == 0 && c != '_') return false;
    }
    return true;
}

// The plain letter of a Finnish letter at `i` (UTF-8 or code page 437) and
// how many bytes it takes; 0 when there is none.
char plain_letter(std::string_view s, std::size_t i, std::size_t& length) {
    const auto b = static_cast<unsigned char>(s[i]);
    length = 1;
    switch (b) {
        case 0x84: case 0x86: return 'a';  // ä å
        case 0x94: return 'o';             // ö
        case 0x8E: case 0x8F: return 'A';  // Ä Å
        case 0x99: return 'O';             // Ö
        case 0x82: return 'e';             // é
        default: break;
    }
    if (b == 0xC3 && i + 1 < s.size()) {
        length = 2;
        switch (static_cast<unsigned char>(s[i + 1])) {
            case 0xA4: case 0xA5: return 'a';
            case 0xB6: return 'o';
            case 0x84: case 0x85: return 'A';
            case 0x96: return 'O';
            case 0xA9: return 'e';
            default: break;
        }
    }
    length = 1;
    return 0;
}

}  // namespace

std::string case_name(std::string_view label) {
    if (is_name(label)) return std::string(label);
    std::string out;
    bool gap = true;  // the next letter starts a word
    for (std::size_t i = 0; i < label.size();) {
        std::size_t length = 1;
        char c = label[i];
        if (std::isalnum(static_cast<unsigned char>(c)) == 0) c = plain_letter(label, i, length);
        i += length;
        if (c == 0) {
            gap = true;
            continue;
        }
        const bool digit = std::isdigit(static_cast<unsigned char>(c)) != 0;
        if (gap && digit && !out.empty() && std::isdigit(static_cast<unsigned char>(out.back())) != 0) out += '_';
        out += gap ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
        gap = false;
    }
    return out;
}

}  // namespace zelko::testing
