// What a host keeps of the frame it last showed: which parts of the next
// frame it must draw again.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "host/logic/shown_frame.hpp"

namespace zelko::host {
namespace {

struct Picture {
    int mode = 13, w = 8, h = 4;
    std::vector<std::uint8_t> pixels = std::vector<std::uint8_t>(32, 0);
    std::vector<std::uint8_t> palette = std::vector<std::uint8_t>(16 * 3, 0);
    std::uint64_t generation = 1;
    FrameView view() const {
        FrameView f;
        f.mode = mode;
        f.width = w;
        f.height = h;
        f.pixels = pixels;
        f.palette = palette;
        f.palette_size = 16;
        f.generation = generation;
        return f;
    }
};

const std::vector<Rect> whole_picture = {Rect{0, 0, 8, 4}};

TEST(ShownFrame, DrawsWholeUntilComparableThenOnlyWhatChanged) {
    ShownFrame shown;
    Picture p;
    // Given nothing shown: the first frame is drawn whole
    ShownFrame::Changes c = shown.changes(p.view());
    EXPECT_TRUE(c.whole);
    EXPECT_EQ(c.boxes, whole_picture);
    shown.record(p.view(), c);
    EXPECT_TRUE(shown.current(p.view()));

    // When one pixel changes: only its box
    p.pixels[1 * 8 + 5] = 7;
    ++p.generation;
    EXPECT_FALSE(shown.current(p.view()));
    c = shown.changes(p.view());
    EXPECT_FALSE(c.whole);
    ASSERT_FALSE(c.boxes.empty());
    for (const Rect& b : c.boxes) {
        EXPECT_TRUE(b.x <= 5 && 5 < b.x + b.w && b.y <= 1 && 1 < b.y + b.h) << b.x << "," << b.y;
    }
    shown.record(p.view(), c);
    // The pixels kept are the new frame's, though only a box was copied
    EXPECT_EQ(std::vector<std::uint8_t>(shown.pixels().begin(), shown.pixels().end()), p.pixels);

    // When the frame is drawn again as it was: nothing, and it counts as shown
    ++p.generation;
    EXPECT_TRUE(shown.changes(p.view()).none());
    EXPECT_TRUE(shown.current(p.view()));

    // When asked for the whole picture (the window was exposed): whole
    EXPECT_TRUE(shown.changes(p.view(), true).whole);
}

TEST(ShownFrame, AnotherModeSizeOrPaletteOrAForgottenScreenIsDrawnWhole) {
    struct Case {
        const char* what;
        void (*change)(Picture&);
        bool forget;
    };
    const Case cases[] = {
        {"another mode", [](Picture& p) { p.mode = 12; }, false},
        {"another size", [](Picture& p) { p.w = 4; p.h = 8; }, false},
        {"another palette colour", [](Picture& p) { p.palette[3 * 9 + 1] = 63; }, false},
        {"the same frame on a forgotten screen", [](Picture&) {}, true},
    };
    for (const Case& c : cases) {
        ShownFrame shown;
        Picture p;
        shown.record(p.view(), shown.changes(p.view()));
        c.change(p);
        ++p.generation;
        if (c.forget) shown.forget();
        const ShownFrame::Changes changes = shown.changes(p.view());
        EXPECT_TRUE(changes.whole) << c.what;
        EXPECT_EQ(changes.boxes, (std::vector<Rect>{Rect{0, 0, p.w, p.h}})) << c.what;
    }
}

TEST(ShownFrame, OnlyACompleteFrameCanBeShown) {
    Picture p;
    EXPECT_TRUE(ShownFrame::complete(p.view()));
    FrameView short_pixels = p.view();
    short_pixels.pixels = short_pixels.pixels.first(31);
    FrameView short_palette = p.view();
    short_palette.palette = short_palette.palette.first(15 * 3);
    FrameView empty = p.view();
    empty.width = 0;
    for (const FrameView& f : {short_pixels, short_palette, empty}) EXPECT_FALSE(ShownFrame::complete(f));
}

}  // namespace
}  // namespace zelko::host
