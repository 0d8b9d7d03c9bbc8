// The two best-times files and the TOP-5 screen.
#pragma once

#include <array>
#include <string>

namespace zelko {

struct top5list {
    std::array<std::string, 5> names;  // place 1 first
    std::array<float, 5> times{};
};

// "301.dat" for 301, "501.dat" for 501, "" for any other mode.
std::string top5file(const float& gamemode);
top5list loadtop5(const std::string& file);
void savetop5(const std::string& file, const top5list& list);
void resettop5(const std::string& file);
void updatetop5(const float& elapsed, const std::string& playername, const float& gamemode);
void top5screen(const std::string& sound);

}  // namespace zelko
