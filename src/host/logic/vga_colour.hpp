// The VGA's colours as 8-bit components: one rule for every picture the
// hosts make (the window, the page, the runner's shots, the players'
// screenshots, the icons), so they all show the same colours.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace zelko::host {

// A VGA palette component (6 bits, 0-63) as 8 bits: v*255/63 rounded to the
// nearest integer, computed as (v*255 + 31) / 63, so 0 stays 0 and 63 becomes
// 255. Components above 63 count as 63.
constexpr std::uint8_t scale_6_to_8(unsigned v) {
    const unsigned c = v > 63 ? 63u : v;
    return static_cast<std::uint8_t>((c * 255u + 31u) / 63u);
}

// The first `entries` colours of a palette of 6-bit r,g,b triples, each
// packed into one word by `pack(r, g, b)` from its 8-bit components; the
// other entries of the table hold `unused`.
template <class Pack>
std::array<std::uint32_t, 256> palette_table(std::span<const std::uint8_t> palette, std::size_t entries, Pack pack,
                                             std::uint32_t unused = 0) {
    std::array<std::uint32_t, 256> table;
    table.fill(unused);
    if (entries > table.size()) entries = table.size();
    if (entries > palette.size() / 3) entries = palette.size() / 3;
    for (std::size_t i = 0; i < entries; ++i) {
        const std::uint8_t* c = palette.data() + 3 * i;
        table[i] = pack(scale_6_to_8(c[0]), scale_6_to_8(c[1]), scale_6_to_8(c[2]));
    }
    return table;
}

}  // namespace zelko::host
