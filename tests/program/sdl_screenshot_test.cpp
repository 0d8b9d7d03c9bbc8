// The names of the players' screenshots: numbered, in order, never reused
// for a file that is there.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/screenshot.hpp"

namespace zelko::host {
namespace {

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
