// Scales a shot of the screen, an indexed PNG as the runner writes it, to
// the picture a 4:3 window shows: sharply (whole multiples, then smooth), as
// RGB. It makes the metainfo's screenshots from the runner's 320x200 shot of
// the main menu.
//
//   zelko-shotscale SHOT.png WIDTHxHEIGHT OUT.png     (a 4:3 size)
#include <cstdint>
#include <cstdio>
#include <exception>
#include <fstream>
#include <string>
#include <vector>

#include "host/logic/png.hpp"
#include "host/logic/screenshot.hpp"

namespace {

// WIDTHxHEIGHT at 4:3, each side at most 8192; false for anything else.
bool parse_size(const std::string& text, int& width, int& height) {
    int w = 0, h = 0;
    char extra = 0;
    if (std::sscanf(text.c_str(), "%dx%d%c", &w, &h, &extra) != 2) return false;
    if (w < 4 || h < 3 || w > 8192 || h > 8192 || w * 3 != h * 4) return false;
    width = w;
    height = h;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    int width = 0, height = 0;
    if (argc != 4 || !parse_size(argv[2], width, height)) {
        std::fprintf(stderr, "usage: zelko-shotscale SHOT.png WIDTHxHEIGHT OUT.png (a 4:3 size)\n");
        return 2;
    }
    try {
        const zelko::host::png::IndexedImage shot = zelko::host::png::read_indexed(argv[1]);
        // The shot's palette holds the VGA's 6-bit colours as 8 bits; each
        // maps back to its 6 bits exactly, the form the scaler takes.
        std::vector<std::uint8_t> palette(256 * 3, 0);
        for (std::size_t i = 0; i < shot.palette.size() && i < palette.size(); ++i) {
            palette[i] = static_cast<std::uint8_t>((shot.palette[i] * 63u + 127u) / 255u);
        }
        const std::vector<std::uint8_t> bytes =
            zelko::host::screenshot_png(shot.pixels, palette, shot.width, shot.height, width, height);
        std::ofstream out(argv[3], std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        out.close();
        if (!out) {
            std::fprintf(stderr, "zelko-shotscale: cannot write %s\n", argv[3]);
            return 1;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "zelko-shotscale: %s\n", e.what());
        return 1;
    }
    return 0;
}
