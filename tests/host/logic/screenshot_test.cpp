// Saving the players' screenshots: the picture as an RGB PNG of the window's
// 4:3 area, under the next free name, and nothing left behind on failure.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "host/logic/screenshot.hpp"

namespace zelko::host {
namespace {

namespace fs = std::filesystem;

std::uint32_t be32(const std::vector<std::uint8_t>& b, std::size_t at) {
    return std::uint32_t{b[at]} << 24 | std::uint32_t{b[at + 1]} << 16 | std::uint32_t{b[at + 2]} << 8 | b[at + 3];
}

TEST(Screenshot, IsAnRgbPngOfTheScaledArea) {
    // Given a 320x200 frame of one palette colour
    const std::vector<std::uint8_t> frame(320 * 200, 1);
    const std::vector<std::uint8_t> palette = {0, 0, 0, 63, 32, 0};
    // When it is pictured for a 960x720 area
    const std::vector<std::uint8_t> png = screenshot_png(frame, palette, 320, 200, 960, 720);
    // Then the PNG is 960x720, 8-bit RGB
    ASSERT_GT(png.size(), 33u);
    EXPECT_EQ(std::string(png.begin() + 12, png.begin() + 16), "IHDR");
    EXPECT_EQ(be32(png, 16), 960u);
    EXPECT_EQ(be32(png, 20), 720u);
    EXPECT_EQ(png[24], 8);  // bit depth
    EXPECT_EQ(png[25], 2);  // colour type: RGB
}

class ScreenshotFolder : public testing::Test {
protected:
    void SetUp() override {
        folder_ = fs::temp_directory_path() / ("zelko-shots-" + std::to_string(getpid()));
        fs::remove_all(folder_);
        fs::create_directories(folder_);
    }
    void TearDown() override {
        fs::permissions(folder_, fs::perms::owner_all);
        fs::remove_all(folder_);
    }
    fs::path folder_;
};

TEST_F(ScreenshotFolder, TakesTheNumberAfterTheHighestAndKeepsTheBytes) {
    std::ofstream(folder_ / "zelko-0003.png") << "earlier";
    const std::vector<std::uint8_t> bytes = {1, 2, 3, 4, 5};
    const SavedScreenshot saved = save_screenshot(folder_, bytes);
    EXPECT_EQ(saved.error, "");
    EXPECT_EQ(saved.name, "zelko-0004.png");
    std::ifstream in(folder_ / "zelko-0004.png", std::ios::binary);
    EXPECT_EQ(std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {}), bytes);
    std::ifstream earlier(folder_ / "zelko-0003.png");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(earlier), {}), "earlier");
}

TEST_F(ScreenshotFolder, AFolderThatCannotBeWrittenGivesAReasonAndNoFile) {
    if (geteuid() == 0) {
        // root writes anywhere: a missing folder instead
        const SavedScreenshot saved = save_screenshot(folder_ / "missing", std::vector<std::uint8_t>{1});
        EXPECT_EQ(saved.name, "");
        EXPECT_NE(saved.error, "");
        EXPECT_FALSE(fs::exists(folder_ / "missing"));
        return;
    }
    fs::permissions(folder_, fs::perms::owner_read | fs::perms::owner_exec);
    const SavedScreenshot saved = save_screenshot(folder_, std::vector<std::uint8_t>{1});
    EXPECT_EQ(saved.name, "");
    EXPECT_NE(saved.error, "");
    EXPECT_TRUE(fs::is_empty(folder_));
}

// ---- the names of the screenshots: numbered, in order, never reused ----

TEST(SdlScreenshot, NamesCarryFourDigitsOrMore) {
    EXPECT_EQ(screenshot_name(1), "zelko-0001.png");
    EXPECT_EQ(screenshot_name(42), "zelko-0042.png");
    EXPECT_EQ(screenshot_name(12345), "zelko-12345.png");
}

TEST(SdlScreenshot, OnlyScreenshotNamesHaveANumber) {
    struct Case {
        const char* name;
        std::optional<int> number;
    };
    const Case cases[] = {
        {"zelko-0007.png", 7},   {"zelko-12345.png", 12345}, {"zelko-.png", std::nullopt},
        {"zelko-00a1.png", std::nullopt}, {"zelko-0001.png.tmp", std::nullopt}, {"Zelko-0001.png", std::nullopt},
        {"asetus.dat", std::nullopt},     {"zelko-99999999999.png", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(screenshot_number(c.name), c.number) << c.name;
}

TEST(SdlScreenshot, NextNumberFollowsTheHighestInTheFolder) {
    // Given an empty folder, then one with gaps and other files
    EXPECT_EQ(next_screenshot_number({}), 1);
    EXPECT_EQ(next_screenshot_number({"asetus.dat", "301.dat", "501.dat"}), 1);
    // When earlier shots were deleted, the next one still comes after the highest
    const std::vector<std::string> names = {"zelko-0002.png", "asetus.dat", "zelko-0010.png", "zelko-0003.png"};
    EXPECT_EQ(next_screenshot_number(names), 11);
    EXPECT_EQ(screenshot_name(next_screenshot_number({"zelko-9999.png"})), "zelko-10000.png");
}

}  // namespace
}  // namespace zelko::host
