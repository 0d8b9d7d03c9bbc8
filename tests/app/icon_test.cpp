// The icons painted at build time from the dartboard, and the window's icon
// compiled into the game: read back as pictures. And where cmake --install
// puts them: under the application's id, the name the desktop entry and the
// metainfo give.
#include <png.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "app/window_icon.hpp"
#include "device/machine.hpp"
#include "device/screen.hpp"
#include "game/board.hpp"
#include "host/logic/vga_colour.hpp"
#include "support/harness.hpp"
#include "support/spawn.hpp"
#include "png_file.hpp"

namespace zelko::testing {
namespace {

namespace fs = std::filesystem;

struct Picture {
    int size = 0;
    std::vector<std::uint8_t> rgba;
    std::array<int, 4> at(int x, int y) const {
        const std::uint8_t* p = &rgba[(static_cast<std::size_t>(y) * size + x) * 4];
        return {p[0], p[1], p[2], p[3]};
    }
};

const int icon_sizes[] = {32, 48, 64, 128, 256};

std::string square(int size) { return std::to_string(size) + "x" + std::to_string(size); }

Picture read_icon_file(const fs::path& path, int size) {
    PngPixels png = read_png(path, PNG_FORMAT_RGBA);
    EXPECT_EQ(png.width, size);
    EXPECT_EQ(png.height, size);
    return {png.width, std::move(png.bytes)};
}

// An icon as the build drew it.
Picture read_icon(int size) { return read_icon_file(fs::path(ZELKO_ICON_DIR) / square(size) / "apps/zelko.png", size); }

std::string read_text(const fs::path& path) {
    std::ifstream file(path);
    EXPECT_TRUE(file) << "cannot read " << path;
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// A palette colour of the board as 8-bit r, g, b.
std::array<int, 3> board_colour(int x, int y) {
    const device::Rgb c = device::palette(device::pixel(x, y));
    auto eight = [](int v) { return int{host::scale_6_to_8(static_cast<unsigned>(v))}; };
    return {eight(c.r), eight(c.g), eight(c.b)};
}

TEST(Icons, EverySizeIsTheBoardOnATransparentDisc) {
    // Given the board as the game draws it
    const auto run = run_procedure("", [] {
        setmode(12);
        drawboard();
    });
    const auto bull = board_colour(395, 240);
    const auto treble = board_colour(395, 240 - 100);  // the treble ring straight above the bull

    for (const int size : icon_sizes) {
        SCOPED_TRACE(size);
        // When the icon is read back
        const Picture icon = read_icon(size);
        ASSERT_EQ(icon.size, size);
        // Then its corners are transparent and its middle opaque, the bull's
        // own colour where an icon pixel is smaller than the bull
        for (const auto& [x, y] : {std::pair{0, 0}, {size - 1, 0}, {0, size - 1}, {size - 1, size - 1}}) {
            EXPECT_EQ(icon.at(x, y)[3], 0);
        }
        const auto middle = icon.at(size / 2, size / 2);
        EXPECT_EQ(middle[3], 255);
        if (size >= 128) {
            EXPECT_EQ((std::array<int, 3>{middle[0], middle[1], middle[2]}), bull);
        }
        // and the disc's edge is smooth: a ring of pixels, as many as the
        // side is long at least, is neither clear nor opaque.
        int partial = 0;
        for (int y = 0; y < size; ++y) {
            for (int x = 0; x < size; ++x) partial += icon.at(x, y)[3] > 0 && icon.at(x, y)[3] < 255 ? 1 : 0;
        }
        EXPECT_GE(partial, size);
    }
    // The large icon shows the treble ring where the board has it.
    const Picture large = read_icon(256);
    const double scale = 256 / 401.0;
    const auto ring = large.at(128, static_cast<int>(128 - 100 * scale));
    EXPECT_EQ((std::array<int, 3>{ring[0], ring[1], ring[2]}), treble);
}

TEST(Icons, TheWindowShowsThe64PixelIcon) {
    ASSERT_EQ(app::window_icon_size, 64);
    const Picture icon = read_icon(64);
    ASSERT_EQ(icon.rgba.size(), 64u * 64u * 4u);
    EXPECT_TRUE(std::equal(icon.rgba.begin(), icon.rgba.end(), app::window_icon_rgba));
}

TEST(Icons, AreInstalledUnderTheApplicationIdThatTheEntryAndTheMetainfoName) {
    // Given this build tree installed under a prefix of its own
    TempDir scratch;
    const fs::path build = fs::path(ZELKO_ICON_DIR).parent_path();
    const fs::path prefix = scratch / "prefix";
    const Ran ran = run_to_end({.argv = {"cmake", "--install", build.string(), "--prefix", prefix.string()}}, Millis(60000));
    ASSERT_EQ(ran.status, 0) << ran.err;

    // Then each size is there as <app id>.png, the picture the build drew,
    // and nothing else is among the theme's icons
    const std::string app_id = ZELKO_APP_ID;
    const fs::path theme = prefix / "share/icons/hicolor";
    std::vector<fs::path> expected, found;
    for (const int size : icon_sizes) {
        SCOPED_TRACE(size);
        expected.push_back(theme / square(size) / "apps" / (app_id + ".png"));
        EXPECT_EQ(read_icon_file(expected.back(), size).rgba, read_icon(size).rgba);
    }
    for (const auto& entry : fs::recursive_directory_iterator(theme)) {
        if (entry.is_regular_file()) found.push_back(entry.path());
    }
    std::sort(expected.begin(), expected.end());
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, expected);
    // and the desktop entry and the metainfo call the icon by that name.
    const std::string entry = read_text(prefix / "share/applications" / (app_id + ".desktop"));
    EXPECT_NE(entry.find("\nIcon=" + app_id + "\n"), std::string::npos) << entry;
    const std::string metainfo = read_text(prefix / "share/metainfo" / (app_id + ".metainfo.xml"));
    EXPECT_NE(metainfo.find("<icon type=\"stock\">" + app_id + "</icon>"), std::string::npos);
}

}  // namespace
}  // namespace zelko::testing
