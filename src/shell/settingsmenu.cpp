// The settings menu: four two-way switches in the menu area, each flipped
// when its row is chosen, and "Takaisin..." to leave.
#include "common/cp437.hpp"
#include "device/screen.hpp"
#include "program/state.hpp"
#include "shell/shell.hpp"

namespace zelko {

using program::ison;

namespace {

// A switch shows in upper case; any text but "päällä" counts as off.
std::string switchtext(const std::string& setting) {
    return ison(setting) ? std::string("PÄÄLLÄ"_cp437) : std::string("POISSA"_cp437);
}

// On becomes "poissa"; off, whatever its text, becomes "päällä".
void flipswitch(std::string& setting) {
    setting = ison(setting) ? std::string("poissa"_cp437) : std::string("päällä"_cp437);
}

}  // namespace

void settingsmenu(float& menuchoice, std::string& sound, float& gamemode, std::string& showtop5,
                  std::string& wipemarks) {
    textcolour(122);
    movecursor(6, 16);
    printtext("ASETUKSET:"_cp437);
    textcolour(3);
    movecursor(8, 11);
    printtext("Äänet:"_cp437);
    movecursor(10, 11);
    printtext("Pelimuoto:"_cp437);
    movecursor(12, 11);
    printtext("Näytä TOP-5:"_cp437);
    movecursor(14, 11);
    printtext("Pyyhi tikat:"_cp437);
    movecursor(16, 11);
    printtext("Takaisin..."_cp437);

    menuchoice = 8;
    do {
        textcolour(7);
        movecursor(8, 24);
        printtext(switchtext(sound));
        movecursor(10, 24);
        printtext(gamemode == 501 ? "501" : "301");
        movecursor(12, 24);
        printtext(switchtext(showtop5));
        movecursor(14, 24);
        printtext(switchtext(wipemarks));

        // The cursor gets the sound setting itself, so a flip of it governs
        // the very next click.
        menucursor(menuchoice, sound, "asetusmenu"_cp437);

        if (menuchoice == 8) flipswitch(sound);
        if (menuchoice == 10) gamemode = gamemode == 501 ? 301 : 501;
        if (menuchoice == 12) flipswitch(showtop5);
        if (menuchoice == 14) flipswitch(wipemarks);
    } while (menuchoice != 16);
}

}  // namespace zelko
