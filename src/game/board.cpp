// The dartboard, painted from scratch right of the game screen's bar: four
// passes of outline-and-fill, one colour each, then the 25 ring and the bull,
// then the twenty numbers put by exclusive-or through the label scratch cell.
#include "game/board.hpp"

#include "common/cp437.hpp"
#include "device/screen.hpp"

namespace zelko {

namespace {

struct Point {
    float x, y;
};

// The ten wires, each a full diameter through the centre (395,240).
constexpr Point wirefrom[10] = {{368, 72},  {318, 88},  {275, 120}, {243, 163}, {228, 214},
                                {228, 266}, {243, 317}, {275, 360}, {318, 392}, {368, 408}};
constexpr Point wireto[10] = {{422, 408}, {472, 392}, {515, 360}, {547, 317}, {562, 266},
                              {562, 214}, {547, 163}, {515, 120}, {472, 88},  {422, 72}};

// Pass 1: outer, then inner single areas of the light sectors 5, 9, 11, 16,
// 19, 17, 15, 6, 4, 1.
constexpr Point singleseeds[20] = {{355, 130}, {305, 170}, {260, 240}, {305, 310}, {355, 360},
                                   {435, 360}, {485, 310}, {530, 240}, {485, 170}, {435, 130},
                                   {370, 165}, {340, 200}, {320, 240}, {340, 280}, {370, 315},
                                   {420, 315}, {450, 280}, {470, 240}, {450, 200}, {420, 165}};
// Pass 2: double ring, then treble ring, of the dark sectors 20, 12, 14, 8,
// 7, 3, 2, 10, 13, 18.
constexpr Point darkringseeds[20] = {{395, 75},  {395, 140}, {300, 105}, {340, 155}, {235, 195},
                                     {300, 210}, {235, 285}, {300, 270}, {300, 375}, {340, 325},
                                     {395, 405}, {395, 340}, {490, 375}, {450, 325}, {555, 285},
                                     {490, 270}, {555, 195}, {490, 210}, {490, 105}, {450, 155}};
// Pass 3: double ring, then treble ring, of the light sectors.
constexpr Point lightringseeds[20] = {{340, 85},  {365, 145}, {260, 145}, {315, 180}, {230, 240},
                                      {295, 240}, {260, 335}, {315, 300}, {340, 395}, {365, 335},
                                      {450, 395}, {425, 335}, {530, 335}, {475, 300}, {560, 240},
                                      {495, 240}, {530, 145}, {475, 180}, {450, 85},  {425, 145}};

struct Label {
    const char* text;  // two characters; a one-digit number carries a trailing blank
    Point at;          // top-left corner of the put block
};

// Counter-clockwise from the top; every block lies beyond radius 170.
constexpr Label labels[20] = {
    {"20", {387, 47}},  {"5 ", {329, 58}},  {"12", {275, 80}},  {"9 ", {241, 123}},
    {"14", {206, 176}}, {"11", {199, 234}}, {"8 ", {213, 290}}, {"16", {234, 344}},
    {"7 ", {281, 385}}, {"19", {328, 412}}, {"3 ", {391, 420}}, {"17", {444, 412}},
    {"2 ", {501, 385}}, {"15", {540, 344}}, {"10", {567, 290}}, {"6 ", {576, 234}},
    {"13", {567, 176}}, {"4 ", {539, 123}}, {"18", {498, 80}},  {"1 ", {455, 58}}};

void boardoutline(float colour) {
    drawcircle(395, 240, 170, colour);
    drawcircle(395, 240, 160, colour);
    drawcircle(395, 240, 105, colour);
    drawcircle(395, 240, 95, colour);
    for (int w = 0; w < 10; ++w) drawline(wirefrom[w].x, wirefrom[w].y, wireto[w].x, wireto[w].y, colour);
}

// Each pass redraws every border in its own colour first, because a fill
// stops only at pixels of its border colour.
void fillpass(float colour, const Point (&seeds)[20]) {
    boardoutline(colour);
    for (const Point& seed : seeds) floodfill(seed.x, seed.y, colour, colour);
}

}  // namespace

void drawboard() {
    textcolour(15);
    movecursor(1, 20);
    printtext("ESC = LOPETA"_cp437);
    setpalette(2, 65536 * 10 + 256 * 25 + 35);

    fillpass(2, singleseeds);
    fillpass(4, darkringseeds);
    fillpass(1, lightringseeds);
    boardoutline(7);

    // The 25 ring covers the wire ends and the single areas inside radius 16.
    drawcircle(395, 240, 16, 1);
    floodfill(395, 240, 1, 1);
    drawcircle(395, 240, 16, 7);
    // The bull.
    drawcircle(395, 240, 6, 4);
    floodfill(395, 240, 4, 4);
    drawcircle(395, 240, 6, 7);

    // The numbers: print in the scratch cell (row 28, columns 2-3), capture
    // its 17x13 block and put it on black by exclusive-or.
    blockbuffer labelblock(101);
    textcolour(15);
    for (const Label& label : labels) {
        movecursor(28, 2);
        printtext(label.text);
        captureblock(7, 432, 23, 444, labelblock);
        putblock(label.at.x, label.at.y, labelblock, put_xor);
    }
    movecursor(28, 2);
    printtext("  "_cp437);
}

}  // namespace zelko
