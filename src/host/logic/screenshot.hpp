// The players' screenshots: the picture as the window shows it, saved as
// zelko-0001.png, zelko-0002.png ... in the current folder. A new one takes
// the number after the highest already there, so they sort in the order they
// were taken and never replace an earlier one (the file is still created
// exclusively, in case of a race).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zelko::host {

std::string screenshot_name(int number);

// The number of a screenshot's file name, or nothing for any other name.
std::optional<int> screenshot_number(std::string_view name);

int next_screenshot_number(const std::vector<std::string>& names_in_folder);

// The frame of w x h palette indices (`palette`: 6-bit r,g,b triples) scaled
// sharply to area_w x area_h, as an RGB PNG.
std::vector<std::uint8_t> screenshot_png(std::span<const std::uint8_t> pixels, std::span<const std::uint8_t> palette,
                                         int w, int h, int area_w, int area_h);

struct SavedScreenshot {
    std::string name;   // the file's name, when saved
    std::string error;  // why not, otherwise
};

// Writes `png` under the next free screenshot name in `folder`. A file that
// cannot be written completely is removed again.
SavedScreenshot save_screenshot(const std::filesystem::path& folder, std::span<const std::uint8_t> png);

}  // namespace zelko::host
