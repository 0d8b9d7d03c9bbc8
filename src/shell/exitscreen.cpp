// The exit screen: back to 80x25 text, a small framed title with the version
// and the lines about the makers, left on the screen as the program ends.
#include "common/cp437.hpp"
#include "device/devices.hpp"
#include "device/screen.hpp"
#include "shell/shell.hpp"

namespace zelko {

namespace {

// A text centred in the 35 columns 23-57 by blanks on both sides (an odd
// blank goes to the right).
std::string infoline(const std::string& text) {
    const std::size_t left = (35 - text.size()) / 2;
    return std::string(left, ' ') + text + std::string(35 - left - text.size(), ' ');
}

}  // namespace

void exitscreen() {
    setmode(0);
    clearscreen();
    setwidth(80, 25);

    textcolour(7, 1);
    movecursor(1, 31);
    printtext(" ╔═══════════════╗ "_cp437);
    movecursor(2, 31);
    printtext(" ║               ║ "_cp437);
    textcolour(14, 1);
    movecursor(2, 35);
    printtext("Zelko v.2.1"_cp437);
    textcolour(7, 1);
    movecursor(3, 31);
    printtext(" ╚═══════════════╝ "_cp437);

    textcolour(15, 0);
    movecursor(4, 23);
    printtext(infoline(""));
    movecursor(5, 23);
    printtext(infoline("Tekijät: Zelko-tiimi 2026"_cp437));

    textcolour(7, 0);
    movecursor(6, 23);
    printtext(infoline("zelko-tiimi@example.org"_cp437));
    movecursor(7, 23);
    printtext(infoline(""));
    movecursor(8, 23);
    printtext(infoline("www.example.org/zelko"_cp437));
    movecursor(9, 23);
    printtext(infoline("zelko.example.net"_cp437));

    endprogram();
}

}  // namespace zelko
