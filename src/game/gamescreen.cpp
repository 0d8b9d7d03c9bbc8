// The game screen: the 640x480 frame with the title block, the yellow bars
// and the labels of the side panel, with the starting points and time.
#include "common/cp437.hpp"
#include "device/screen.hpp"
#include "game/game.hpp"

namespace zelko {

void gamescreen(const float& gamemode) {
    setmode(12);
    clearscreen();

    textcolour(14);
    movecursor(2, 4);
    printtext("ZELKO v.2.1"_cp437);
    drawbox(12, 9, 122, 36, 15);

    // The vertical bar reaches y 480, one row past the screen: clipped.
    fillbox(140, 0, 142, 480, 14);
    fillbox(0, 53, 140, 55, 14);
    fillbox(0, 310, 140, 312, 14);

    // Each label ends its line, so a row-only move lands at column 1.
    textcolour(14);
    movecursor(6, 1);
    printtext("NIMI:"_cp437);
    movecursor(8);
    printtext("PISTEET:"_cp437);
    movecursor(10);
    printtext("AIKA:"_cp437);
    movecursor(12);
    printtext("SARJAN TIKAT:"_cp437);
    movecursor(14);
    printtext("1."_cp437);
    movecursor(16);
    printtext("2."_cp437);
    movecursor(18);
    printtext("3."_cp437);

    textcolour(7);
    if (gamemode == 301) {
        movecursor(8, 10);
        printtext("301"_cp437);
    }
    if (gamemode == 501) {
        movecursor(8, 10);
        printtext("501"_cp437);
    }
    movecursor(10, 9);
    printtext("0.0"_cp437);
}

}  // namespace zelko
