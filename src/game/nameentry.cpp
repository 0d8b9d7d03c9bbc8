// Name entry beside "NIMI:" and the 3-2-1 countdown before the first dart.
#include <string>

#include "common/cp437.hpp"
#include "device/devices.hpp"
#include "device/screen.hpp"
#include "game/game.hpp"
#include "program/state.hpp"

namespace zelko {

using program::ison;

namespace {

// Letters a-z, A-Z, the Finnish and Swedish letters, digits, "." and the
// blank; never a comma or a quote, which the best-times file could not hold.
bool namecharacter(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
           c == ' ' || c == 134 || c == 132 || c == 148 || c == 143 || c == 142 || c == 153;
}

}  // namespace

void nameentry(std::string& playername, const std::string& sound) {
    std::string typedchar;

    textcolour(13);
    movecursor(21);
    printtext(" Kirjoita nimesi "_cp437);
    movecursor(22);
    printtext(" ja paina ENTER. "_cp437);
    textcolour(8);

    for (;;) {
        movecursor(6, 7);
        if (playername.size() < 10) {
            printtext(playername + "_");
        } else {
            printtext(playername);
        }

        typedchar = waitkey();
        // A key without a character of its own (an arrow, a function key)
        // comes as character 0 and then its scan code; both are dropped, so
        // Left does not type a "K".
        if (typedchar == std::string(1, '\0')) {
            waitkey();
            continue;
        }

        const auto c = static_cast<unsigned char>(typedchar[0]);
        if (namecharacter(c)) {
            if (playername.size() < 10) playername += typedchar;
        } else if (c == 8) {
            if (!playername.empty()) playername.pop_back();
            movecursor(6, 7);
            printtext("           "_cp437);
        } else if (c == 13) {
            if (!playername.empty()) break;
        }
    }

    textcolour(7);
    movecursor(6, 7);
    printtext(playername + " ");

    textcolour(13);
    movecursor(21);
    printtext("  Pelin alkuun   "_cp437);
    movecursor(22);
    printtext("   3 sekuntia.   "_cp437);
    waitclock(1);

    movecursor(22);
    printtext("   2 sekuntia.   "_cp437);
    if (ison(sound)) playnotes("o2 c32"_cp437);
    waitclock(1);

    movecursor(22);
    printtext("   1 sekuntia.   "_cp437);
    if (ison(sound)) playnotes("o2 c32"_cp437);
    waitclock(1);

    movecursor(21);
    printtext("    HEITÄ !!!    "_cp437);
    movecursor(22);
    printtext(" Aloita tuplalla "_cp437);
    movecursor(23);
    printtext(" tai keskuksella."_cp437);
    if (ison(sound)) playnotes("o3 c16"_cp437);
}

}  // namespace zelko
