// The scoring of a hit: sector table, axis rules and rings, as one table.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "common/cp437.hpp"
#include "game/game.hpp"
#include "support/case_names.hpp"

namespace zelko {
namespace {

// A point at `distance` from the centre in the direction `angle` (degrees,
// 0 straight up, counter-clockwise on the screen).
struct Polar {
    float x, y;
};
Polar polar(double angle, double distance) {
    const double rad = angle * 3.14159265358979323846 / 180;
    return {static_cast<float>(395 - distance * std::sin(rad)), static_cast<float>(240 - distance * std::cos(rad))};
}

struct HitCase {
    const char* what;
    float x, y;
    float gameopen_before;
    float points;
    const char* hitkind;
    float gameopen_after;
};
void PrintTo(const HitCase& c, std::ostream* os) { testing::print_case(c.what, os); }

class ScorehitTable : public ::testing::TestWithParam<HitCase> {};

TEST_P(ScorehitTable, GivesPointsKindAndOpening) {
    // Given a hit point, the caller's "single" and a double-in state
    const HitCase& c = GetParam();
    float points = 99;  // always assigned, whatever it held
    std::string hitkind = "single"_cp437;
    float gameopen = c.gameopen_before;

    // When the hit is scored
    scorehit(points, c.x, c.y, hitkind, gameopen);

    // Then points, kind and double-in state are those of the board
    EXPECT_EQ(points, c.points) << c.what;
    EXPECT_EQ(hitkind, std::string(c.hitkind)) << c.what;
    EXPECT_EQ(gameopen, c.gameopen_after) << c.what;
}

HitCase at(const char* what, Polar p, float before, float points, const char* kind, float after) {
    return {what, p.x, p.y, before, points, kind, after};
}

INSTANTIATE_TEST_SUITE_P(
    Board, ScorehitTable,
    ::testing::Values(
        HitCase{"centre is the bull and opens", 395, 240, 0, 50, "single", 1},
        HitCase{"straight up", 395, 100, 0, 20, "single", 0},
        HitCase{"straight down", 395, 380, 0, 3, "single", 0},
        HitCase{"straight left", 255, 240, 0, 11, "single", 0},
        HitCase{"straight right", 535, 240, 0, 6, "single", 0},
        HitCase{"distance 5 is the bull", 400, 240, 0, 50, "single", 1},
        HitCase{"distance exactly 6 is the 25 ring", 401, 240, 0, 25, "single", 0},
        HitCase{"25 ring does not open", 405, 240, 0, 25, "single", 0},
        HitCase{"distance exactly 16 is single", 395, 224, 0, 20, "single", 0},
        HitCase{"distance exactly 95 is single", 395, 145, 0, 20, "single", 0},
        HitCase{"treble 20", 395, 140, 0, 60, "tripla", 0},
        HitCase{"treble straight down, no opening", 395, 340, 0, 9, "tripla", 0},
        HitCase{"distance exactly 105 is single", 395, 135, 0, 20, "single", 0},
        HitCase{"distance exactly 160 is single", 395, 80, 0, 20, "single", 0},
        HitCase{"double 20 opens", 395, 75, 0, 40, "tupla", 1},
        HitCase{"double while open stays open", 395, 75, 2, 40, "tupla", 2},
        HitCase{"double 11 on the left axis", 230, 240, 0, 22, "tupla", 1},
        HitCase{"distance exactly 170 up is a miss", 395, 70, 0, 0, "single", 0},
        // 102-136-170 is a right triangle: exactly 170 off the axes (sector 18).
        HitCase{"distance exactly 170 off axis is a miss", 497, 104, 0, 0, "single", 0},
        HitCase{"just inside 170 is a double", 497, 104.5f, 0, 36, "tupla", 1},
        HitCase{"off the board", 545, 390, 0, 0, "single", 0},
        HitCase{"off the screen", -50, 900, 1, 0, "single", 1},
        at("angle 8.98 is 20", polar(8.98, 130), 0, 20, "single", 0),
        at("angle 8.995 is 5, the later row wins", polar(8.995, 130), 0, 5, "single", 0),
        at("angle 26.995 is 12", polar(26.995, 130), 0, 12, "single", 0),
        at("angle 350.998 is 1", polar(350.998, 130), 0, 1, "single", 0),
        at("angle 351.002 is 20", polar(351.002, 130), 0, 20, "single", 0),
        at("angle 180.5 is 3", polar(180.5, 130), 0, 3, "single", 0),
        at("double 1 (angle 342)", polar(342, 165), 0, 2, "tupla", 1),
        at("treble 19 (angle 162)", polar(162, 100), 2, 57, "tripla", 2),
        // Points whose correctly rounded angle lands exactly on a threshold
        // or one float above it. A single-precision arctangent a last bit
        // off moves the first two into the neighbouring sector.
        HitCase{"angle just above 260.99 is 6", 523.39606f, 260.35889f, 0, 6, "single", 0},
        HitCase{"double ring just above 260.99 is double 6", 557.96399f, 265.84009f, 0, 12, "tupla", 1},
        HitCase{"angle exactly 260.99 is 10", 523.662598f, 260.401245f, 0, 10, "single", 0},
        HitCase{"angle exactly 8.99 is 20", 374.65155f, 111.379669f, 0, 20, "single", 0},
        HitCase{"angle a float above 8.99 is 5", 374.643738f, 111.330284f, 0, 5, "single", 0},
        HitCase{"angle exactly 98.99 is 11", 266.557465f, 260.320312f, 0, 11, "single", 0},
        HitCase{"angle a float above 98.99 is 8", 266.577209f, 260.3172f, 0, 8, "single", 0},
        HitCase{"angle exactly 188.99 is 3", 415.326569f, 368.482056f, 0, 3, "single", 0},
        HitCase{"angle a float above 188.99 is 17", 415.418793f, 369.064789f, 0, 17, "single", 0},
        HitCase{"angle exactly 278.99 is 6", 523.403015f, 219.685989f, 0, 6, "single", 0},
        HitCase{"angle a float above 278.99 is 13", 523.561035f, 219.660919f, 0, 13, "single", 0}),
    testing::named_by(&HitCase::what));

}  // namespace
}  // namespace zelko
