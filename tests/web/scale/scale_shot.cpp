// Scales one of the runner's shots to W x H pixels with the hosts' own sharp
// scaler, for the browser test that compares the canvas with it: prints the
// picture's r,g,b bytes, row by row.
//
//   zelko-web-scale SHOT.png W H
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <stdexcept>
#include <vector>

#include "host/logic/png.hpp"
#include "host/logic/sharp_scale.hpp"

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s SHOT.png W H\n", argv[0]);
        return 2;
    }
    try {
        const zelko::host::png::IndexedImage shot = zelko::host::png::read_indexed(argv[1]);
        const int w = std::atoi(argv[2]), h = std::atoi(argv[3]);
        if (w <= 0 || h <= 0) throw std::runtime_error("the size must be positive");
        std::array<std::uint32_t, 256> lut{};
        for (int i = 0; i < shot.palette_entries(); ++i) {
            const std::uint8_t* c = &shot.palette[static_cast<std::size_t>(3 * i)];
            lut[static_cast<std::size_t>(i)] = std::uint32_t{c[0]} | std::uint32_t{c[1]} << 8 | std::uint32_t{c[2]} << 16;
        }
        zelko::host::SharpScaler scaler;
        scaler.configure(shot.width, shot.height, w, h);
        std::vector<std::uint32_t> out(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
        scaler.render(shot.pixels, lut, {0, 0, w, h}, out, static_cast<std::size_t>(w));
        std::vector<std::uint8_t> rgb;
        rgb.reserve(out.size() * 3);
        for (const std::uint32_t p : out) {
            rgb.push_back(static_cast<std::uint8_t>(p));
            rgb.push_back(static_cast<std::uint8_t>(p >> 8));
            rgb.push_back(static_cast<std::uint8_t>(p >> 16));
        }
        if (std::fwrite(rgb.data(), 1, rgb.size(), stdout) != rgb.size()) return 1;
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", argv[0], e.what());
        return 1;
    }
}
