/*
 * Turns a frame of palette indices into a scaled PNG and stores it under a numbered name. The
 * number comes from reading the names already in the folder back into numbers, so the function
 * that builds a name and the one that parses it must agree on its form. Encoding and saving are
 * separate steps: the caller passes the bytes of the first to the second.
 */
#include "host/logic/screenshot.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include "host/logic/png.hpp"
#include "host/logic/sharp_scale.hpp"
#include "host/logic/vga_colour.hpp"

namespace zelko::host {

std::string screenshot_name(int number) {
    std::string digits = std::to_string(number);
    // Pads to four digits but never cuts: 7 gives zelko-0007.png, 12345 gives zelko-12345.png.
    if (digits.size() < 4) digits.insert(0, 4 - digits.size(), '0');
    return "zelko-" + digits + ".png";
}

std::optional<int> screenshot_number(std::string_view name) {
    constexpr std::string_view prefix = "zelko-", suffix = ".png";
    // The <= also turns away a name with no digits between prefix and suffix.
    if (name.size() <= prefix.size() + suffix.size() || !name.starts_with(prefix) || !name.ends_with(suffix)) {
        return std::nullopt;
    }
    const std::string_view digits = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
    // Nine digits at most, so that number cannot overflow an int, nor can the highest number plus
    // one.
    if (digits.size() > 9) return std::nullopt;
    int number = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        number = number * 10 + (c - '0');
    }
    return number;
}

int next_screenshot_number(const std::vector<std::string>& names_in_folder) {
    // An empty folder gives 1. Gaps are not filled: with 1 and 3 present the next is 4.
    int highest = 0;
    for (const std::string& name : names_in_folder) {
        if (const auto n = screenshot_number(name)) highest = std::max(highest, *n);
    }
    return highest + 1;
}

std::vector<std::uint8_t> screenshot_png(std::span<const std::uint8_t> pixels, std::span<const std::uint8_t> palette,
                                         int w, int h, int area_w, int area_h) {
    const auto lut = palette_table(palette, 256, [](std::uint32_t r, std::uint32_t g, std::uint32_t b) {
        // Red goes in the low byte; the loop that fills image.pixels unpacks in the same order.
        return r | g << 8 | b << 16;
    });
    SharpScaler scale;
    scale.configure(w, h, area_w, area_h);
    std::vector<std::uint32_t> picture(static_cast<std::size_t>(area_w) * static_cast<std::size_t>(area_h));
    scale.render(pixels, lut, Rect{0, 0, area_w, area_h}, picture, static_cast<std::size_t>(area_w));
    png::RgbImage image{area_w, area_h, std::vector<std::uint8_t>(picture.size() * 3)};
    for (std::size_t i = 0; i < picture.size(); ++i) {
        image.pixels[3 * i] = static_cast<std::uint8_t>(picture[i]);
        image.pixels[3 * i + 1] = static_cast<std::uint8_t>(picture[i] >> 8);
        image.pixels[3 * i + 2] = static_cast<std::uint8_t>(picture[i] >> 16);
    }
    return png::encode_rgb(image);
}

SavedScreenshot save_screenshot(const std::filesystem::path& folder, std::span<const std::uint8_t> png) {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        names.push_back(entry.path().filename().string());
    }
    int number = next_screenshot_number(names);
    std::filesystem::path path;
    int fd = -1;
    // O_EXCL makes open() fail with EEXIST if another process took the name since the listing, and
    // the next number is tried, up to 100 in all. Another error would not go away with a new
    // number, so it ends the loop.
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt, ++number) {
        path = folder / screenshot_name(number);
        fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) return {{}, std::strerror(errno)};
    std::size_t done = 0;
    int failure = 0;
    while (done < png.size()) {
        const ssize_t n = write(fd, png.data() + done, png.size() - done);
        if (n < 0 && errno == EINTR) continue;
        // write() may take only part of the bytes, hence the loop; a write of nothing becomes EIO,
        // so it cannot spin.
        if (n <= 0) {
            failure = n < 0 ? errno : EIO;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    // close() can report a late write error; an earlier failure is kept, as it is the cause.
    if (close(fd) != 0 && failure == 0) failure = errno;
    if (failure != 0) {
        std::filesystem::remove(path, error);
        return {{}, path.filename().string() + ": " + std::strerror(failure)};
    }
    // The name comes from path, since number has already moved on to the next one.
    return {path.filename().string(), {}};
}

}  // namespace zelko::host
