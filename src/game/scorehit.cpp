// The scoring of a hit: the direction from the board centre picks the sector
// from a table of angle ranges, the distance applies the rings. Pure single
// precision arithmetic on the geometry that drawboard paints.
#include <cmath>

#include "common/cp437.hpp"
#include "game/game.hpp"

namespace zelko {

namespace {

// The arctangent rounded once to single precision. The single-precision
// library functions are allowed an error of a last bit, and that differs
// between C libraries. The double result, far more exact than a float needs,
// rounds to the correctly rounded single, so a hit on a sector boundary
// scores the same everywhere.
float arctangent(float ratio) { return static_cast<float>(std::atan(static_cast<double>(ratio))); }

}  // namespace

void scorehit(float& points, const float& x, const float& y, std::string& hitkind, float& gameopen) {
    float distance = 0;
    float angle = 0;  // degrees, 0 straight up, growing counter-clockwise on screen

    distance = std::sqrt((x - 395) * (x - 395) + (y - 240) * (y - 240));

    // The quadrant tests are strict: on the lines x = 395 and y = 240 the
    // angle stays 0 and the axis rules below decide.
    if (x < 395 && y < 240) angle = arctangent((395 - x) / (240 - y)) * 57.29578f;
    if (x < 395 && y > 240) angle = arctangent((y - 240) / (395 - x)) * 57.29578f + 90;
    if (x > 395 && y > 240) angle = arctangent((x - 395) / (y - 240)) * 57.29578f + 180;
    if (x > 395 && y < 240) angle = arctangent((240 - y) / (x - 395)) * 57.29578f + 270;

    // Tested in order; where two ranges overlap the later row wins.
    if (angle < 9 || angle > 350.99f) points = 20;
    if (angle > 8.99f && angle < 27) points = 5;
    if (angle > 26.99f && angle < 45) points = 12;
    if (angle > 44.99f && angle < 63) points = 9;
    if (angle > 62.99f && angle < 81) points = 14;
    if (angle > 80.99f && angle < 99) points = 11;
    if (angle > 98.99f && angle < 117) points = 8;
    if (angle > 116.99f && angle < 135) points = 16;
    if (angle > 134.99f && angle < 153) points = 7;
    if (angle > 152.99f && angle < 171) points = 19;
    if (angle > 170.99f && angle < 189) points = 3;
    if (angle > 188.99f && angle < 207) points = 17;
    if (angle > 206.99f && angle < 225) points = 2;
    if (angle > 224.99f && angle < 243) points = 15;
    if (angle > 242.99f && angle < 261) points = 10;
    if (angle > 260.99f && angle < 279) points = 6;
    if (angle > 278.99f && angle < 297) points = 13;
    if (angle > 296.99f && angle < 315) points = 4;
    if (angle > 314.99f && angle < 333) points = 18;
    if (angle > 332.99f && angle < 351) points = 1;

    if (y == 240 && x < 395) points = 11;
    if (y == 240 && x > 395) points = 6;
    if (x == 395 && y < 240) points = 20;
    if (x == 395 && y > 240) points = 3;

    if (distance > 160 && distance < 170) {
        points = points * 2;
        hitkind = "tupla"_cp437;
        if (gameopen == 0) gameopen = 1;
    }
    if (distance > 95 && distance < 105) {
        points = points * 3;
        hitkind = "tripla"_cp437;
    }
    if (distance < 16) points = 25;
    if (distance < 6) {
        points = 50;
        if (gameopen == 0) gameopen = 1;
    }
    // The outer wire at exactly radius 170 is the edge of the board and
    // counts as a miss. Every other edge wire scores for its less valuable
    // side (6 for the 25 ring, 16, 95, 105 and 160 for the single area), and
    // no single area touches radius 170, so a single value there would score
    // a region the dart is not in.
    if (distance >= 170) points = 0;
}

}  // namespace zelko
