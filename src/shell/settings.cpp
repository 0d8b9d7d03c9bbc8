// The settings file and the main menu's two drawing steps.
#include "common/cp437.hpp"
#include "device/devices.hpp"
#include "device/screen.hpp"
#include "shell/shell.hpp"

namespace zelko {

bool ison(const std::string& setting) { return setting == "päällä"_cp437; }

void resetvariables() {
    sound.clear();
    gamemode = 0;
    showtop5.clear();
    wipemarks.clear();
    menuchoice = 0;
    playername.clear();
    gameopen = 0;
    remaining = 0;
    elapsed = 0;
}

void loadsettings() {
    openread("asetus.dat", 1);
    sound = readtext(1);
    gamemode = readnumber(1);
    showtop5 = readtext(1);
    wipemarks = readtext(1);
    closefile(1);
}

void savesettings() {
    openwrite("asetus.dat", 1);
    writetext(1, sound);
    writenumber(1, gamemode);
    writetext(1, showtop5);
    writetext(1, wipemarks);
    closefile(1);
}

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
