/*
 * Converts the text to code page 437 and makes a key of each byte from 32 up except 127.
 */
#include "host/logic/text_keys.hpp"

#include <cstdint>

#include "common/cp437.hpp"

namespace zelko::host {

std::vector<KeyPress> keys_from_text(std::string_view utf8) {
    std::vector<KeyPress> keys;
    for (char c : cp437::from_utf8(utf8)) {
        // Where char is signed, bytes from 128 up would be negative and fail the test below.
        const auto byte = static_cast<std::uint8_t>(c);
        if (byte >= 32 && byte != 127) keys.push_back(KeyPress{byte, 0});
    }
    return keys;
}

}  // namespace zelko::host
