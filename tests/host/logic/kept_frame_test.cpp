// The kept copy of the frame shown and its CRC-32: the CRC is zlib's of the
// frame's bytes laid out in order, however the frame changed.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <vector>

#include "host/logic/kept_frame.hpp"
#include "picture.hpp"

namespace zelko::host {
namespace {

// One frame is taken through a chain of changes, and after each the CRC from KeptFrame is compared
// with zlib's over the same fields written out afresh. The frame and its kept copy live through
// the whole table, so every step builds on the one before and the order matters. The kept view is
// compared as well, and its generation is held against the one left by the previous step.
struct Frame : testing::Picture {
    // The CRC as the bytes laid out in order give it.
    std::uint32_t plain_crc() const {
        // Sizes go in low byte first: a width of 640 becomes 128, 2 and a palette size of 256
        // becomes 0, 1. The text characters and attributes are not part of the CRC.
        std::vector<std::uint8_t> bytes = {static_cast<std::uint8_t>(mode),
                                           static_cast<std::uint8_t>(w), static_cast<std::uint8_t>(w >> 8),
                                           static_cast<std::uint8_t>(h), static_cast<std::uint8_t>(h >> 8),
                                           static_cast<std::uint8_t>(palette_size), static_cast<std::uint8_t>(palette_size >> 8)};
        bytes.insert(bytes.end(), palette.begin(), palette.end());
        bytes.insert(bytes.end(), pixels.begin(), pixels.end());
        return static_cast<std::uint32_t>(::crc32(0, bytes.data(), static_cast<uInt>(bytes.size())));
    }
};

TEST(KeptFrame, TheCrcIsThatOfTheFramesBytesThroughEveryKindOfChange) {
    struct Step {
        const char* what;
        void (*change)(Frame&);
    };
    // The cross-hair step sets 11 pixels on a diagonal, from 235 * 640 + 315 = 150715 on, each 641
    // after the last, so the change spans several rows.
    const Step steps[] = {
        {"the first frame", [](Frame&) {}},
        {"a cross-hair drawn", [](Frame& f) { for (int d = -5; d <= 5; ++d) f.pixels[static_cast<std::size_t>((240 + d) * 640 + 320 + d)] = 15; }},
        {"the last row's last pixel", [](Frame& f) { f.pixels.back() = 9; }},
        {"the first row's first pixel", [](Frame& f) { f.pixels.front() = 3; }},
        {"a palette entry", [](Frame& f) { f.palette[3 * 7 + 2] = 63; }},
        {"the same again", [](Frame&) {}},
        {"another mode and size", [](Frame& f) { f.mode = 13; f.w = 320; f.h = 200; f.palette_size = 256; f.pixels.assign(320 * 200, 4); }},
        {"every pixel", [](Frame& f) { for (std::size_t i = 0; i < f.pixels.size(); ++i) f.pixels[i] = static_cast<std::uint8_t>(i * 7); }},
        {"text mode", [](Frame& f) { f.mode = 0; f.w = 720; f.h = 400; f.pixels.assign(720 * 400, 1); f.chars.assign(2000, 'A'); f.attrs.assign(2000, 7); }},
    };
    KeptFrame kept;
    Frame f;
    // Starting at 0 makes the first step, which alters nothing, still have to raise the kept
    // generation.
    std::uint64_t generation = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        s.change(f);
        // The frame's own counter moves even when its contents stay the same, so the kept
        // generation cannot simply follow it.
        ++f.generation;
        EXPECT_EQ(kept.update(f.view()), f.plain_crc());
        EXPECT_EQ(kept.crc(), f.plain_crc());
        // The copy is the frame
        const FrameView& v = kept.view();
        EXPECT_EQ(std::vector<std::uint8_t>(v.pixels.begin(), v.pixels.end()), f.pixels);
        EXPECT_EQ(v.width, f.w);
        EXPECT_EQ(v.mode, f.mode);
        EXPECT_EQ(std::vector<std::uint8_t>(v.text_chars.begin(), v.text_chars.end()), f.chars);
        // and its generation moves only when something changed
        if (std::string_view(s.what) == "the same again") {
            EXPECT_EQ(v.generation, generation);
        } else {
            EXPECT_GT(v.generation, generation);
        }
        generation = v.generation;
    }
}

}  // namespace
}  // namespace zelko::host
