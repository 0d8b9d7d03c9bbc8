// The main menu's items over the title picture, and the blank area they
// stand in.
#include "screens/mainmenu.hpp"

#include <string>

#include "common/cp437.hpp"
#include "device/screen.hpp"

namespace zelko {

void drawmainmenu() {
    textcolour(122);
    movecursor(6, 16);
    printtext("PÄÄVALIKKO:"_cp437);
    textcolour(3);
    movecursor(8, 16);
    printtext("Aloita peli");
    movecursor(10, 17);
    printtext("Asetukset");
    movecursor(12, 18);
    printtext("Ohjeet");
    movecursor(14, 18);
    printtext("TOP-5");
    movecursor(16, 18);
    printtext("Lopeta");
}

void clearmenuarea() {
    for (float row = 6; row <= 17; ++row) {
        movecursor(row, 8);
        printtext(std::string(26, ' '));
    }
}

}  // namespace zelko
