// Pixels, lines, boxes, circles, arcs, fills and blocks.
#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

#include "device_test_support.hpp"

namespace zelko {
namespace {

using testing::DeviceTest;
using testing::run_status;

// DeviceTest is constructed before this class's own constructor body runs, so the machine is
// already on the fake host when setmode(12) is called. Each test gets a new fixture and so a new
// machine. The mode is 640x480, and the expected pixel counts depend on that.
class Drawing : public ::testing::Test, protected DeviceTest {
protected:
    Drawing() { setmode(12); }
    // Scans the whole screen, so a comparison with an exact number also catches stray pixels. That
    // only works if a test gives each shape a colour nothing else on the screen uses.
    static int count(int colour) {
        int n = 0;
        for (int y = 0; y < device::height(); ++y)
            for (int x = 0; x < device::width(); ++x) n += device::pixel(x, y) == colour;
        return n;
    }
    // Both corners are included, and they must be given in ascending order: with x0 > x1 or y0 >
    // y1 nothing is scanned and the answer is false.
    static bool any_in(int x0, int y0, int x1, int y1, int colour) {
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x)
                if (device::pixel(x, y) == colour) return true;
        return false;
    }
};

TEST_F(Drawing, CoordinatesRoundToNearestTiesToEvenAndOffScreenIsClipped) {
    // 2.5 goes down to 2 and 3.5 goes up to 4, since a tie takes the even neighbour.
    plotpixel(2.5f, 3.5f, 9);
    plotpixel(10.4f, 10.6f, 9);
    plotpixel(-1, 5, 9);
    plotpixel(640, 5, 9);
    EXPECT_EQ(device::pixel(2, 4), 9);
    EXPECT_EQ(device::pixel(10, 11), 9);
    // Only the two on-screen points count; those at x = -1 and x = 640 must not wrap round to the
    // other edge.
    EXPECT_EQ(count(9), 2);
    EXPECT_EQ(readpixel(-1, 0), -1);
    EXPECT_EQ(readpixel(0, 480), -1);
    EXPECT_EQ(readpixel(2, 4), 9);
}

TEST_F(Drawing, LinesAndBoxesIncludeTheirCorners) {
    drawline(10, 10, 20, 15, 3);
    EXPECT_EQ(device::pixel(10, 10), 3);
    EXPECT_EQ(device::pixel(20, 15), 3);
    // The line spans 10 columns and 5 rows, so it has one pixel per column: 10 to 20 inclusive is
    // 11.
    EXPECT_EQ(count(3), 11);

    drawbox(30, 30, 40, 35, 4);
    EXPECT_EQ(device::pixel(30, 30), 4);
    EXPECT_EQ(device::pixel(40, 35), 4);
    EXPECT_EQ(device::pixel(35, 32), 0);
    // The outline is 11 wide and 6 high: two full rows of 11, plus two sides of 4, as the corners
    // already belong to the rows.
    EXPECT_EQ(count(4), 2 * 11 + 2 * 4);

    fillbox(52, 52, 50, 50, 5);  // corners in any order
    EXPECT_EQ(count(5), 9);
    fillbox(630, 470, 700, 700, 6);
    // Only columns 630 to 639 and rows 470 to 479 are on the screen, which leaves 10 x 10.
    EXPECT_EQ(count(6), 100);
    drawline(-100, 240, 1000, 240, 7);  // clipped, not refused
    EXPECT_EQ(count(7), 640);
}

TEST_F(Drawing, CirclesAreRoundAndArcsRunCounterClockwiseFromThreeOClock) {
    drawcircle(100, 100, 20, 2);
    for (auto [x, y] : {std::pair{120, 100}, {80, 100}, {100, 80}, {100, 120}}) EXPECT_EQ(device::pixel(x, y), 2);
    EXPECT_EQ(device::pixel(100, 100), 0);

    drawarc(300, 200, 30, 3, 0, static_cast<float>(std::numbers::pi / 2));
    EXPECT_EQ(device::pixel(330, 200), 3);  // 3 o'clock
    EXPECT_EQ(device::pixel(300, 170), 3);  // 12 o'clock
    EXPECT_EQ(device::pixel(270, 200), 0);
    EXPECT_EQ(device::pixel(300, 230), 0);
    // At radius 30 the 45 degree point lies about 21.2 away on each axis, near (321, 179), because
    // y grows downwards. A small box leaves room for rounding; the next check is its mirror image
    // on the left.
    EXPECT_TRUE(any_in(320, 178, 323, 181, 3));  // 45 degrees, up and right
    EXPECT_FALSE(any_in(276, 176, 280, 180, 3));

    // The upper-left quarter; a negative end also draws the radius to it.
    drawarc(470, 345, 80, 8, 1.56f, -3.14f);
    EXPECT_EQ(device::pixel(470, 265), 8);
    EXPECT_TRUE(any_in(411, 286, 415, 290, 8));
    EXPECT_EQ(device::pixel(527, 288), 0);
    EXPECT_EQ(device::pixel(430, 345), 8);  // on the radius to 9 o'clock
    EXPECT_EQ(device::pixel(470, 425), 0);

    // A full turn is about 6.283, so 6.3 is just past it and the run ends with status 1 instead of
    // drawing.
    EXPECT_EQ(run_status([] { drawarc(100, 100, 10, 1, 0, 6.3f); }), 1);
}

// The pixels of a line by the classic integer error walk, clipped to 640x480.
std::vector<std::pair<long long, long long>> walked_line(long long x1, long long y1, long long x2, long long y2) {
    std::vector<std::pair<long long, long long>> out;
    const long long dx = std::llabs(x2 - x1), sx = x1 < x2 ? 1 : -1;
    const long long dy = -std::llabs(y2 - y1), sy = y1 < y2 ? 1 : -1;
    // dy is held negative, so err balances the two axes in one sum. For (10,10) to (20,15), dx =
    // 10, dy = -5 and err = 5: e2 is 10, both tests below pass, and the first step is diagonal to
    // (11,11).
    long long err = dx + dy;
    for (;;) {
        // Clipping happens per pixel and leaves the end points alone, so the visible part keeps
        // the slope and rounding of the whole line.
        if (x1 >= 0 && x1 < 640 && y1 >= 0 && y1 < 480) out.emplace_back(x1, y1);
        // Tested after the pixel is stored, so the last point is included and a line of zero
        // length gives one pixel.
        if (x1 == x2 && y1 == y2) return out;
        // Taken once per step, because both tests must see the error as it was before either of
        // them changes it.
        const long long e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x1 += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y1 += sy;
        }
    }
}

TEST_F(Drawing, LinesFarOffScreenAreClippedToThePixelsOfTheWholeLine) {
    struct Far {
        float x1, y1, x2, y2;
    };
    // The coordinates are whole numbers that a float holds exactly, so the casts to long long
    // below lose nothing.
    const Far lines[] = {
        {-40000, 240, 40000, 240},  // the 640 visible pixels of row 240
        {320, -100000, 320, 100000},
        {-40000, -30000, 40000, 31000},
        {700000, 479, -3, 0},
        {-5, 17, 1203, 461},
        {639, -20, 0, 500},
        {-900, -900, -10, -10},           // wholly off screen
    };
    for (const Far& l : lines) {
        // Given a clear screen, when a line is drawn
        clearscreen();
        drawline(l.x1, l.y1, l.x2, l.y2, 7);
        // Then the screen shows exactly the visible part of the whole line
        const auto want = walked_line(static_cast<long long>(l.x1), static_cast<long long>(l.y1),
                                      static_cast<long long>(l.x2), static_cast<long long>(l.y2));
        // The walk visits no pixel twice, so an equal count together with every wanted pixel being
        // lit proves that the two sets are the same. For the line wholly off screen both are
        // empty.
        EXPECT_EQ(count(7), static_cast<int>(want.size())) << l.x1 << "," << l.y1 << " " << l.x2 << "," << l.y2;
        for (const auto& [x, y] : want) ASSERT_EQ(device::pixel(static_cast<int>(x), static_cast<int>(y)), 7);
    }
    clearscreen();
    drawline(-40000, 240, 40000, 240, 7);
    EXPECT_EQ(count(7), 640);
    fillbox(-40000, -40000, 40000, 10, 2);
    // Rows 0 to 10 are visible, 11 in all.
    EXPECT_EQ(count(2), 640 * 11);
}

TEST_F(Drawing, CoordinatesBeyondTwoToTheTwentyFourAreAnOverflow) {
    drawline(16777216, 240, -16777216, 240, 7);  // the limit is the same on both sides
    EXPECT_EQ(count(7), 640);
    // Floats are 2 apart above 16777216, so 16777218 is the first value past the limit. NaN is
    // listed because it compares false with everything, so a plain "greater than" test would miss
    // it.
    for (const float bad : {16777218.0f, -16777218.0f, 1e30f, std::numeric_limits<float>::infinity(),
                            std::numeric_limits<float>::quiet_NaN()}) {
        // The previous pass ended its run in an error, so each value starts on a newly installed
        // machine, which needs its mode set again.
        device::install(host);
        setmode(12);
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(run_status([bad] { drawline(0, 0, bad, 10, 7); }), 1) << bad;
        // Reading the captured text also ends the capture, which must happen before the next pass
        // starts another.
        EXPECT_NE(::testing::internal::GetCapturedStderr().find("Overflow"), std::string::npos) << bad;
    }
}

TEST_F(Drawing, ArcsIncludeThePixelsAtTheirExactEndAngles) {
    // Centre (300,200), radius 30: 3 o'clock (330,200), 12 (300,170), 9 (270,200), 6 (300,230).
    constexpr double pi = std::numbers::pi;
    struct End {
        double start, end;
        bool three, twelve, nine, six;
    };
    // A start greater than the end wraps through angle 0, as in 3*pi/2 to pi/2. Equal angles give
    // the single end point, not a full circle.
    const End arcs[] = {
        {pi, 2 * pi, true, false, true, true},
        {pi / 2, pi, false, true, true, false},
        {pi, 3 * pi / 2, false, false, true, true},
        {3 * pi / 2, 2 * pi, true, false, false, true},
        {3 * pi / 2, pi / 2, true, true, false, true},  // through 3 o'clock
        {0, 2 * pi, true, true, true, true},
        {pi / 2, pi / 2, false, true, false, false},
    };
    for (const End& a : arcs) {
        clearscreen();
        // As floats, pi and 2*pi come out slightly larger than the doubles. An arc from pi thus
        // starts a hair past 9 o'clock and must still light that pixel, and 2*pi must still be
        // accepted as a full turn.
        drawarc(300, 200, 30, 3, static_cast<float>(a.start), static_cast<float>(a.end));
        const std::string arc = std::to_string(a.start) + " to " + std::to_string(a.end);
        EXPECT_EQ(device::pixel(330, 200) == 3, a.three) << arc;
        EXPECT_EQ(device::pixel(300, 170) == 3, a.twelve) << arc;
        EXPECT_EQ(device::pixel(270, 200) == 3, a.nine) << arc;
        EXPECT_EQ(device::pixel(300, 230) == 3, a.six) << arc;
    }
}

TEST_F(Drawing, FloodFillStopsOnlyAtTheBorderColour) {
    drawcircle(200, 200, 50, 7);
    drawline(160, 200, 240, 200, 4);  // another colour inside does not stop the fill
    // The seed is above the colour 4 line, so the pixel at (200, 210) can only be reached by
    // painting across that line.
    floodfill(200, 190, 2, 7);
    EXPECT_EQ(device::pixel(200, 190), 2);
    EXPECT_EQ(device::pixel(200, 210), 2);
    EXPECT_EQ(device::pixel(200, 200), 2);
    EXPECT_EQ(device::pixel(200, 150), 7);
    EXPECT_EQ(device::pixel(100, 100), 0);
    // A seed on the border paints nothing.
    floodfill(250, 200, 5, 7);
    EXPECT_EQ(count(5), 0);
}

TEST_F(Drawing, NoClosedBorderLetsAFillLeak) {
    // Circles of every radius and lines of every slope through a circle:
    // filling outside never reaches inside.
    for (int r = 2; r <= 60; r += 3) {
        // Going through another mode and back gives a blank screen, without which the last circle
        // and its fill would still be there.
        setmode(13);
        setmode(12);
        drawcircle(320, 240, static_cast<float>(r), 7);
        floodfill(0, 0, 3, 7);
        EXPECT_EQ(device::pixel(320, 240), 0) << "radius " << r;
    }
    // Here the fills start inside the circle and must not get out. The line crosses column 320
    // between rows 240 and about 220, so the seeds at rows 160 and 320 stay on opposite sides of
    // it.
    for (int end = 0; end < 40; ++end) {
        setmode(13);
        setmode(12);
        drawcircle(320, 240, 100, 7);
        drawline(320 - 100, static_cast<float>(240 - end * 3), 420, static_cast<float>(240 + end * 2), 7);
        floodfill(320, 100 + 60, 3, 7);
        floodfill(320, 340 - 20, 3, 7);
        EXPECT_EQ(device::pixel(0, 0), 0) << "line " << end;
        EXPECT_EQ(device::pixel(639, 479), 0) << "line " << end;
    }
}

TEST_F(Drawing, ASecondExclusiveOrPutRestoresTheScreen) {
    drawcircle(100, 100, 8, 9);
    fillbox(95, 95, 98, 98, 12);
    blockbuffer block(101);
    captureblock(90, 90, 106, 102, block);  // 17x13
    std::vector<int> before;
    for (int y = 0; y < 480; y += 1)
        for (int x = 0; x < 640; x += 1) before.push_back(device::pixel(x, y));

    putblock(300, 300, block, put_xor);
    // The box starts 5 pixels into the block, so it lands at 305; exclusive-or with the black
    // background leaves its colour 12 unchanged.
    EXPECT_EQ(device::pixel(305, 305), 12);
    putblock(300, 300, block, put_xor);
    std::vector<int> after;
    for (int y = 0; y < 480; y += 1)
        for (int x = 0; x < 640; x += 1) after.push_back(device::pixel(x, y));
    EXPECT_EQ(before, after);

    fillbox(0, 0, 30, 30, 1);
    // Copying replaces what is there, black pixels included. Exclusive-or would have given 12 ^ 1
    // = 13 at (5,5) and left 1 at (0,0).
    putblock(0, 0, block, put_copy);
    EXPECT_EQ(device::pixel(5, 5), 12);
    EXPECT_EQ(device::pixel(0, 0), 0);
    EXPECT_EQ(device::pixel(17, 0), 1);  // outside the block
}

TEST_F(Drawing, BlockBuffersAreSizedByThePlaneRule) {
    // 17x13 in mode 12: 4 + 13 rows x 4 planes x 3 bytes = 160 bytes = 40 elements.
    blockbuffer exact(40), small(39);
    captureblock(7, 432, 23, 444, exact);
    ::testing::internal::CaptureStderr();
    // 39 elements hold 156 bytes, 4 too few, and the capture is refused.
    EXPECT_EQ(run_status([&] { captureblock(7, 432, 23, 444, small); }), 1);
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("Illegal function call"), std::string::npos);

    device::install(host);
    setmode(13);
    blockbuffer b(26), c(25);  // 10x10 in mode 13: 4 + 100 bytes
    captureblock(0, 0, 9, 9, b);
    EXPECT_EQ(run_status([&] { captureblock(0, 0, 9, 9, c); }), 1);
}

TEST_F(Drawing, BlocksPutOnlyWhollyOnScreen) {
    blockbuffer block(101);
    captureblock(0, 0, 12, 12, block);
    // The block is 13x13, so its last column is 627 + 12 = 639 and its last row 467 + 12 = 479.
    // One column further right is already refused.
    putblock(627, 467, block, put_copy);  // touches the corner exactly
    EXPECT_EQ(run_status([&] { putblock(628, 0, block, put_copy); }), 1);
    device::install(host);
    setmode(12);
    EXPECT_EQ(run_status([&] { putblock(-1, 0, block, put_xor); }), 1);
    device::install(host);
    setmode(12);
    // The position is valid here, so the refusal comes from the action 2 alone.
    EXPECT_EQ(run_status([&] { putblock(0, 0, block, 2); }), 1);
}

TEST_F(Drawing, PaletteEntriesOfModeTwelveAreWhatTheirIndexShows) {
    // The red level is in the lowest byte, green in the next and blue above it: 35, 25 and 10.
    setpalette(2, 65536 * 10 + 256 * 25 + 35);
    EXPECT_EQ(device::palette(2), (device::Rgb{35, 25, 10}));
    setmode(13);
    setmode(12);
    EXPECT_EQ(device::palette(2), (device::Rgb{0, 42, 0}));  // a mode set restores it
}

}  // namespace
}  // namespace zelko
