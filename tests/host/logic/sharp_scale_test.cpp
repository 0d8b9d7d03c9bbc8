// Placing the picture in the window and scaling it sharply, and redrawing
// only what changed.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "host/logic/sharp_scale.hpp"

namespace zelko::host {
namespace {

TEST(SharpScale, FillsTheLargest4by3AreaWithBarsAroundIt) {
    struct Case {
        int w, h;
        Rect area;
    };
    const Case cases[] = {
        {960, 720, {0, 0, 960, 720}},      // exactly 4:3
        {1280, 720, {160, 0, 960, 720}},   // wide: bars left and right
        {800, 800, {0, 100, 800, 600}},    // tall: bars above and below
        {1921, 1080, {240, 0, 1440, 1080}},
        {0, 600, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fit_4x3(c.w, c.h), c.area) << c.w << "x" << c.h;
    }
}

TEST(SharpScale, FirstWindowIs960x720UnlessTheDisplayIsSmaller) {
    EXPECT_EQ(initial_window(1920, 1080), (Rect{0, 0, 960, 720}));
    EXPECT_EQ(initial_window(0, 0), (Rect{0, 0, 960, 720}));  // display size unknown
    const Rect small = initial_window(1366, 768);
    EXPECT_EQ(small.w * 3, small.h * 4);
    EXPECT_LE(small.h, 768 * 9 / 10);
    EXPECT_GE(small.h, 768 * 9 / 10 - 3);
}

// Renders a whole frame of indices through a palette that maps index i to
// the pixel value i * 0x010101 (a grey level per index).
std::vector<std::uint32_t> render_all(SharpScaler& s, const std::vector<std::uint8_t>& frame, int out_w,
                                      int out_h) {
    std::uint32_t lut[256];
    for (std::uint32_t i = 0; i < 256; ++i) lut[i] = i * 0x010101u;
    std::vector<std::uint32_t> out(static_cast<std::size_t>(out_w * out_h), 0xDEADBEEF);
    s.render(frame, lut, Rect{0, 0, out_w, out_h}, out, static_cast<std::size_t>(out_w));
    return out;
}

TEST(SharpScale, WholeMultiplesArePlainPixelBlocks) {
    // Given a 320x200 frame with a different index in every pixel column
    std::vector<std::uint8_t> frame(320 * 200);
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x) frame[static_cast<std::size_t>(y * 320 + x)] = static_cast<std::uint8_t>((x * 7 + y * 3) & 255);
    // When it is scaled to three times its size
    SharpScaler s;
    s.configure(320, 200, 960, 600);
    const auto out = render_all(s, frame, 960, 600);
    // Then every output pixel is its source pixel, unblended
    for (int y = 0; y < 600; ++y)
        for (int x = 0; x < 960; ++x)
            ASSERT_EQ(out[static_cast<std::size_t>(y * 960 + x)],
                      frame[static_cast<std::size_t>((y / 3) * 320 + x / 3)] * 0x010101u)
                << x << "," << y;
}

TEST(SharpScale, TallPixelsStaySharpWithAtMostOneBlendedRowBetweenSourceRows) {
    // Given 320x200 with alternating black and white rows (the worst case)
    std::vector<std::uint8_t> frame(320 * 200);
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x) frame[static_cast<std::size_t>(y * 320 + x)] = (y % 2) ? 255 : 0;
    // When shown at 960x720, each source pixel 3 wide and 3.6 tall
    SharpScaler s;
    s.configure(320, 200, 960, 720);
    const auto out = render_all(s, frame, 960, 720);
    // Then each output row is one colour, no two blended rows follow each
    // other, and at least two pure rows stand between blends (3.6 rows a
    // source row, less the one shared blend)
    int pure = 0, blended_run = 0, pure_rows = 0;
    for (int y = 0; y < 720; ++y) {
        const std::uint32_t v = out[static_cast<std::size_t>(y * 960)];
        for (int x = 1; x < 960; ++x) ASSERT_EQ(out[static_cast<std::size_t>(y * 960 + x)], v);
        if (v == 0 || v == 0xFFFFFFu) {
            ++pure;
            ++pure_rows;
            blended_run = 0;
        } else {
            ASSERT_EQ(++blended_run, 1) << "row " << y;
            ASSERT_GE(pure, 2) << "row " << y;
            pure = 0;
        }
    }
    EXPECT_GE(pure_rows, 500);
}

TEST(SharpScale, RedrawingTheChangedBoxesMatchesARedrawOfEverything) {
    struct Case {
        int src_w, src_h, out_w, out_h;
    };
    const Case cases[] = {{320, 200, 960, 720}, {640, 480, 960, 720}, {720, 400, 1000, 750}, {720, 400, 640, 480}};
    for (const Case& c : cases) {
        // Given a frame already on screen
        std::vector<std::uint8_t> before(static_cast<std::size_t>(c.src_w * c.src_h));
        for (std::size_t i = 0; i < before.size(); ++i) before[i] = static_cast<std::uint8_t>((i * 31) % 251);
        SharpScaler s;
        s.configure(c.src_w, c.src_h, c.out_w, c.out_h);
        auto screen = render_all(s, before, c.out_w, c.out_h);
        // When a few scattered pixels change and only their boxes are redrawn
        auto after = before;
        const int spots[][2] = {{0, 0}, {c.src_w - 1, c.src_h - 1}, {c.src_w / 2, 7}, {13, c.src_h / 2}};
        for (const auto& p : spots) after[static_cast<std::size_t>(p[1] * c.src_w + p[0])] ^= 0x5A;
        std::uint32_t lut[256];
        for (std::uint32_t i = 0; i < 256; ++i) lut[i] = i * 0x010101u;
        for (const Rect& box : changed_boxes(before, after, c.src_w, c.src_h)) {
            s.render(after, lut, s.output_span(box), screen, static_cast<std::size_t>(c.out_w));
        }
        // Then the screen is what a full redraw of the new frame gives
        EXPECT_EQ(screen, render_all(s, after, c.out_w, c.out_h)) << c.src_w << "x" << c.src_h << " to " << c.out_w;
    }
}

TEST(SharpScale, ChangedBoxesCoverEveryChangeInFewBands) {
    std::vector<std::uint8_t> a(100 * 100, 0), b = a;
    EXPECT_TRUE(changed_boxes(a, b, 100, 100).empty());

    b[50 * 100 + 40] = 1;  // one pixel
    EXPECT_EQ(changed_boxes(a, b, 100, 100), (std::vector<Rect>{{40, 50, 1, 1}}));

    b[52 * 100 + 60] = 1;  // a close row joins the same band
    b[90 * 100 + 5] = 1;   // a far row makes its own
    EXPECT_EQ(changed_boxes(a, b, 100, 100), (std::vector<Rect>{{40, 50, 21, 3}, {5, 90, 1, 1}}));

    // Every tenth row changed, at most three boxes allowed: all changes covered
    std::vector<std::uint8_t> c = a;
    for (int y = 0; y < 100; y += 10) c[static_cast<std::size_t>(y * 100 + y)] = 1;
    const auto boxes = changed_boxes(a, c, 100, 100, 3);
    EXPECT_EQ(boxes.size(), 3u);
    for (int y = 0; y < 100; y += 10) {
        bool covered = false;
        for (const Rect& r : boxes) covered |= y >= r.y && y < r.y + r.h && y >= r.x && y < r.x + r.w;
        EXPECT_TRUE(covered) << y;
    }
}

}  // namespace
}  // namespace zelko::host
