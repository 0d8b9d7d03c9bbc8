// Animated GIFs of what was shown: decoded again, every frame is the picture
// given, in the colours of the shots, at its own size, with the delays of
// the recorded times.
#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <vector>

#include "gif_decode.hpp"
#include "picture.hpp"
#include "host/logic/gif.hpp"
#include "host/logic/vga_colour.hpp"

namespace zelko::host {
namespace {

using testing::decode_gif;

// A 64x48 picture of the 16-colour mode with a palette of many colours
// (entry 0 black).
struct Picture : testing::Picture {
    Picture() {
        w = 64;
        h = 48;
        pixels.assign(64 * 48, 0);
        for (std::size_t i = 3; i < 768; ++i) palette[i] = static_cast<std::uint8_t>((i * 13) % 64);
    }
};

// The picture's colour at (x, y) as a shot gives it.
void expect_shows(const testing::DecodedGif& gif, std::size_t frame, const Picture& p) {
    for (int y = 0; y < p.h; ++y) {
        for (int x = 0; x < p.w; ++x) {
            const std::uint8_t index = p.pixels[static_cast<std::size_t>(y * p.w + x)];
            const std::uint8_t* got = gif.at(frame, x, y);
            for (int c = 0; c < 3; ++c) {
                ASSERT_EQ(got[c], scale_6_to_8(p.palette[index * 3u + static_cast<unsigned>(c)]))
                    << "frame " << frame << " at " << x << "," << y;
            }
        }
    }
}

TEST(Gif, FramesDecodeToThePicturesShownWithOnlyTheirChangesStored) {
    // Given a picture, one pixel changed, a palette change and back, then a
    // smaller mode
    Picture a;
    for (std::size_t i = 0; i < a.pixels.size(); ++i) a.pixels[i] = static_cast<std::uint8_t>(i % 16);
    Picture b = a;
    b.pixels[20 * 64 + 30] = 15;
    b.pixels[22 * 64 + 33] = 14;
    Picture c = b;
    c.palette[3 * 5] = 63;
    Picture d;
    d.mode = 13;
    d.w = 32;
    d.h = 20;
    d.palette_size = 256;
    d.pixels.assign(32 * 20, 200);

    gif::Writer w;
    w.add(a.view(), 10.0);
    w.add(b.view(), 10.5);
    w.add(c.view(), 11.0);
    w.add(b.view(), 11.5);
    w.add(d.view(), 12.0);
    const testing::DecodedGif gif = decode_gif(w.finish(13.0));

    // Then each frame shows its picture in the shots' colours
    ASSERT_EQ(gif.frames.size(), 5u);
    EXPECT_EQ(gif.width, 64);
    EXPECT_EQ(gif.height, 48);
    expect_shows(gif, 0, a);
    expect_shows(gif, 1, b);
    expect_shows(gif, 2, c);
    expect_shows(gif, 3, b);
    expect_shows(gif, 4, d);
    // the one-pixel change is stored as its rectangle only
    EXPECT_EQ(gif.frames[1].left, 30);
    EXPECT_EQ(gif.frames[1].top, 20);
    EXPECT_EQ(gif.frames[1].width, 4);
    EXPECT_EQ(gif.frames[1].height, 3);
    // a palette change is a whole frame with colours of its own, and the
    // way back one with the first frame's
    EXPECT_EQ(gif.frames[2].width, 64);
    EXPECT_TRUE(gif.frames[2].local_colours);
    EXPECT_FALSE(gif.frames[3].local_colours);
    // the smaller frame leaves the rest of the screen black
    const std::uint8_t* outside = gif.at(4, 40, 30);
    EXPECT_EQ(outside[0] + outside[1] + outside[2], 0);
    for (const auto& f : gif.frames) EXPECT_FALSE(f.interlaced);
}

TEST(Gif, DelaysCarryTheirRoundingSoTheWholeKeepsItsLength) {
    // Given frames 54.9 ms apart (as the aiming frames go), one lasting
    // under a hundredth, and an end 0.333 s after the last
    std::vector<double> times;
    for (int i = 0; i < 20; ++i) times.push_back(100.0 + i * 0.0549);
    times.push_back(times.back() + 0.001);
    gif::Writer w;
    Picture p;
    for (std::size_t i = 0; i < times.size(); ++i) {
        p.pixels[i] = static_cast<std::uint8_t>(1 + i % 15);
        w.add(p.view(), times[i]);
    }
    const double end = times.back() + 0.333;
    const testing::DecodedGif gif = decode_gif(w.finish(end));

    // Then the short frame is left out and the next one takes its place,
    // the delays are whole hundredths of 5 or 6, and they add up to the length
    ASSERT_EQ(gif.frames.size(), times.size() - 1);
    int total = 0;
    for (std::size_t i = 0; i < gif.frames.size(); ++i) {
        if (i + 1 < gif.frames.size()) {
            EXPECT_GE(gif.frames[i].delay_cs, 5) << i;
            EXPECT_LE(gif.frames[i].delay_cs, 6) << i;
        }
        total += gif.frames[i].delay_cs;
    }
    EXPECT_EQ(total, std::llround((end - times.front()) * 100));
    expect_shows(gif, gif.frames.size() - 1, p);
}

TEST(Gif, AFrameDrawnAgainAsItWasMakesNoFrame) {
    Picture p;
    gif::Writer w;
    w.add(p.view(), 0);
    w.add(p.view(), 0.5);
    p.pixels[0] = 3;
    w.add(p.view(), 1);
    const testing::DecodedGif gif = decode_gif(w.finish(2));
    ASSERT_EQ(gif.frames.size(), 2u);
    EXPECT_EQ(gif.frames[0].delay_cs, 100);
}

TEST(Gif, NoFrameIsAnError) {
    gif::Writer w;
    EXPECT_THROW(w.finish(1), gif::Error);
}

}  // namespace
}  // namespace zelko::host
