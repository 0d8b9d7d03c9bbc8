// Reading text back from the framebuffer in tests.
#pragma once

#include <set>
#include <string>

#include "device/machine.hpp"

namespace zelko::testing {

// The colours of the lit pixels of `length` cells from (row, column) of the
// current graphics mode's text grid.
inline std::set<int> litcolours(int row, int column, int length) {
    const int cell_height = device::height() / device::text_rows();
    std::set<int> colours;
    for (int y = (row - 1) * cell_height; y < row * cell_height; ++y) {
        for (int x = (column - 1) * 8; x < (column - 1 + length) * 8; ++x) {
            if (device::pixel(x, y) > 0) colours.insert(device::pixel(x, y));
        }
    }
    return colours;
}

// `length` characters of a text row from `column` on.
inline std::string textat(int row, int column, std::size_t length) {
    return device::row_text(row).substr(static_cast<std::size_t>(column - 1), length);
}

}  // namespace zelko::testing
