// A frame for the tests of what hosts keep and write of it: its fields, and
// the FrameView a machine would hand over for them.
#pragma once

#include <cstdint>
#include <vector>

#include "host/host.hpp"

namespace zelko::host::testing {

struct Picture {
    int mode = 12, w = 640, h = 480, palette_size = 16;
    std::vector<std::uint8_t> pixels = std::vector<std::uint8_t>(640 * 480, 0);
    std::vector<std::uint8_t> palette = std::vector<std::uint8_t>(768, 0);
    std::vector<std::uint8_t> chars, attrs;  // text mode
    std::uint64_t generation = 1;

    FrameView view() const {
        FrameView f;
        f.mode = mode;
        f.width = w;
        f.height = h;
        f.pixels = pixels;
        f.palette = palette;
        f.palette_size = palette_size;
        f.text_cols = mode == 0 ? 80 : 0;
        f.text_rows = mode == 0 ? 25 : 0;
        f.text_chars = chars;
        f.text_attrs = attrs;
        f.generation = generation;
        return f;
    }
};

}  // namespace zelko::host::testing
