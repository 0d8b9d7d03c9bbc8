// PNG pictures of the screen, and the program's only use of libpng. Indexed
// pictures (the script host's shots): every pixel keeps its palette index, and
// the PLTE chunk gives each index its colour. RGB pictures (the window's
// screenshots, the picture as scaled for the player). The writer emits only
// IHDR, PLTE (indexed), IDAT and IEND (no time stamp, text or gamma chunk), so
// the same picture always encodes to the same bytes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace zelko::host::png {

struct Error : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// An indexed picture: width*height indices, row by row from the top, and a
// palette of 8-bit r,g,b triples (palette.size() / 3 entries, 1 to 256).
struct IndexedImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;
    std::vector<std::uint8_t> palette;

    int palette_entries() const { return static_cast<int>(palette.size() / 3); }
};

// A true-colour picture: width*height pixels of r,g,b bytes, rows from the top.
struct RgbImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;
};

// Encodes as an 8-bit palette PNG. Throws Error on a malformed image (no
// pixels, size mismatch, a pixel index beyond the palette).
std::vector<std::uint8_t> encode_indexed(const IndexedImage& image);
// Encodes as an 8-bit RGB PNG. Throws Error on a malformed image.
std::vector<std::uint8_t> encode_rgb(const RgbImage& image);
// Decodes a palette PNG of any bit depth into one index per pixel. Throws
// Error for anything else or on damaged data.
IndexedImage decode_indexed(const std::vector<std::uint8_t>& bytes);

// The same through files; Error also when the file cannot be written or read.
void write_indexed(const std::filesystem::path& path, const IndexedImage& image);
IndexedImage read_indexed(const std::filesystem::path& path);

}  // namespace zelko::host::png
