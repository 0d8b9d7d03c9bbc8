// PNG files the build wrote (icons, screenshots), read back whole through
// libpng's simplified interface, for the app tests to check as pictures.
#pragma once

#include <png.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <vector>

namespace zelko::testing {

struct PngPixels {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> bytes;  // rows from the top, in the format asked for
};

// The file's pixels in `format` (PNG_FORMAT_RGB, PNG_FORMAT_RGBA ...); a file
// that cannot be read fails the test and gives no pixels.
inline PngPixels read_png(const std::filesystem::path& path, png_uint_32 format) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    PngPixels pixels;
    if (png_image_begin_read_from_file(&image, path.c_str()) == 0) {
        ADD_FAILURE() << "cannot read " << path;
        return pixels;
    }
    image.format = format;
    pixels.width = static_cast<int>(image.width);
    pixels.height = static_cast<int>(image.height);
    pixels.bytes.resize(PNG_IMAGE_SIZE(image));
    EXPECT_NE(png_image_finish_read(&image, nullptr, pixels.bytes.data(), 0, nullptr), 0) << path;
    return pixels;
}

}  // namespace zelko::testing
