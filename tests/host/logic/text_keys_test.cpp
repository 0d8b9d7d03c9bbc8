// Typed text as the keys of the PC keyboard.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "host/logic/text_keys.hpp"

namespace zelko::host {
namespace {

TEST(TextKeys, TypedTextBecomesCodePage437KeysAndTheRestIsDropped) {
    struct Case {
        std::string text;
        std::vector<std::uint8_t> bytes;
    };
    const Case cases[] = {
        {"a", {'a'}},
        {" ", {' '}},
        {"ä", {0x84}},
        {"Öö", {0x99, 0x94}},
        {"Å", {0x8F}},
        {"€", {}},        // not in the code page
        {"\t", {}},       // control characters are not typed text
        {"x€y", {'x', 'y'}},
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> got;
        for (const KeyPress k : keys_from_text(c.text)) {
            EXPECT_EQ(k.scan, 0);
            got.push_back(k.ch);
        }
        EXPECT_EQ(got, c.bytes) << c.text;
    }
}

}  // namespace
}  // namespace zelko::host
