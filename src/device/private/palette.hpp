/*
 * Fills a palette of 256 three-byte entries, which setmode loads on mode changes.
 */
#pragma once

#include <array>
#include <cstdint>

namespace zelko::device::detail {

void load_ega_palette(std::array<std::uint8_t, 768>& pal);
void load_vga_palette(std::array<std::uint8_t, 768>& pal);

}  // namespace zelko::device::detail
