// The screenshots the metainfo names: the runner's shot of the main menu
// scaled sharply to 4:3 at build time, read back as pictures and held
// against the shot, and the sizes the metainfo gives them. And the releases
// the metainfo and the manual pages name, against the changelog's.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "changelog.hpp"
#include "host/logic/png.hpp"
#include "png_file.hpp"

namespace zelko::testing {
namespace {

namespace fs = std::filesystem;

const fs::path dist = ZELKO_DIST_DIR;

struct Picture {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgb;
    std::array<int, 3> at(int x, int y) const {
        const std::uint8_t* p = &rgb[(static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 3];
        return {p[0], p[1], p[2]};
    }
};

Picture read_rgb(const fs::path& path) {
    PngPixels png = read_png(path, PNG_FORMAT_RGB);
    return {png.width, png.height, std::move(png.bytes)};
}

TEST(MetainfoScreenshot, EachSizeIsTheMenuShotScaledSharplyTo4x3) {
    // Given the runner's shot of the main menu
    const host::png::IndexedImage shot = host::png::read_indexed(dist / "screenshot/menu.png");
    ASSERT_EQ(shot.width, 320);
    ASSERT_EQ(shot.height, 200);
    auto index = [&](int x, int y) { return shot.pixels[static_cast<std::size_t>(y * shot.width + x)]; };

    for (const auto& [w, h] : {std::pair{1280, 960}, {640, 480}}) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        // When the scaled screenshot is read back
        const Picture picture = read_rgb(dist / ("screenshot/menu-" + std::to_string(w) + "x" + std::to_string(h) + ".png"));
        ASSERT_EQ(picture.width, w);
        ASSERT_EQ(picture.height, h);
        // Then every pixel inside a patch of one colour of the shot has that
        // colour exactly (the blends lie only on the patches' edges), and
        // the picture is the menu's many colours, not a blank
        int checked = 0, wrong = 0;
        std::set<std::array<int, 3>> colours;
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                const int sx = (2 * x + 1) * shot.width / (2 * w);
                const int sy = (2 * y + 1) * shot.height / (2 * h);
                const std::uint8_t i = index(sx, sy);
                bool patch = sx > 0 && sy > 0 && sx + 1 < shot.width && sy + 1 < shot.height;
                for (int dy = -1; patch && dy <= 1; ++dy) {
                    for (int dx = -1; patch && dx <= 1; ++dx) patch = index(sx + dx, sy + dy) == i;
                }
                const auto got = picture.at(x, y);
                colours.insert(got);
                if (!patch) continue;
                ++checked;
                const std::array<int, 3> want{shot.palette[3 * i], shot.palette[3 * i + 1], shot.palette[3 * i + 2]};
                if (got != want) ++wrong;
            }
        }
        EXPECT_GT(checked, w * h / 2);
        EXPECT_EQ(wrong, 0);
        EXPECT_GE(colours.size(), 8u);
    }
}

std::string read_text(const fs::path& path) {
    std::ifstream file(path);
    EXPECT_TRUE(file) << "cannot read " << path;
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

std::string built_metainfo() { return read_text(dist / (std::string(ZELKO_APP_ID) + ".metainfo.xml")); }

TEST(MetainfoScreenshot, TheMetainfoNamesEachPictureWithItsOwnSize) {
    // Given the metainfo as built
    const std::string metainfo = built_metainfo();

    // When its screenshot images are read, then each names the size of the
    // picture its address ends in, and the picture has that size
    const std::regex image(R"re(<image type="(source|thumbnail)" width="(\d+)" height="(\d+)">[^<]*/(menu-(\d+)x(\d+)\.png)</image>)re");
    std::set<std::string> types;
    for (auto it = std::sregex_iterator(metainfo.begin(), metainfo.end(), image); it != std::sregex_iterator(); ++it) {
        const std::smatch& m = *it;
        SCOPED_TRACE(m.str(4));
        types.insert(m.str(1));
        EXPECT_EQ(m.str(2), m.str(5));
        EXPECT_EQ(m.str(3), m.str(6));
        const Picture picture = read_rgb(dist / "screenshot" / m.str(4));
        EXPECT_EQ(std::to_string(picture.width), m.str(2));
        EXPECT_EQ(std::to_string(picture.height), m.str(3));
    }
    EXPECT_EQ(types, (std::set<std::string>{"source", "thumbnail"}));
    EXPECT_NE(metainfo.find(R"(<image type="source" width="1280" height="960">)"), std::string::npos);
}

TEST(Releases, TheMetainfoHasOneReleasePerChangelogEntryNewestFirst) {
    // Given the changelog's entries and the metainfo as built
    const std::vector<Release> changelog = changelog_releases();
    const std::string metainfo = built_metainfo();

    // When its releases are read, then they are the entries, each with a
    // description of its own
    const std::regex release(R"re(<release version="([^"]+)" date="([^"]+)">\s*<description>\s*<ul>\s*<li>[^<]+</li>)re");
    std::vector<Release> listed;
    for (auto it = std::sregex_iterator(metainfo.begin(), metainfo.end(), release); it != std::sregex_iterator(); ++it) {
        listed.push_back({it->str(1), it->str(2)});
    }
    EXPECT_EQ(listed, changelog);
    const std::regex any_release("<release ");
    EXPECT_EQ(std::distance(std::sregex_iterator(metainfo.begin(), metainfo.end(), any_release), std::sregex_iterator()),
              static_cast<std::ptrdiff_t>(changelog.size()));
}

TEST(Releases, TheInstalledManualPagesNameTheNewestRelease) {
    const Release newest = changelog_releases().front();
    for (const auto& [page, name] : {std::pair{"zelko.6", "ZELKO"}, {"zelko-headless.6", "ZELKO-HEADLESS"}}) {
        SCOPED_TRACE(page);
        const std::string text = read_text(dist / "man" / page);
        const std::string header = std::string(".TH ") + name + " 6 \"" + newest.date + "\" \"zelko " + newest.version + "\"";
        EXPECT_EQ(text.rfind(header, 0), 0u) << text.substr(0, text.find('\n'));
        // and the rest of the page is the source's
        const std::string source = read_text(fs::path(ZELKO_SOURCE_DIR) / "dist" / page);
        EXPECT_EQ(text.substr(text.find('\n')), source.substr(source.find('\n')));
    }
}

}  // namespace
}  // namespace zelko::testing
