// The menu cursor: two triangles beside the highlighted row, moved with the
// arrow keys; Enter chooses. The loop polls without pause and redraws the
// markers on every pass.
#include "common/cp437.hpp"
#include "device/devices.hpp"
#include "device/screen.hpp"
#include "program/state.hpp"
#include "shell/shell.hpp"

namespace zelko {

using program::ison;

namespace {

const std::string up_arrow{'\0', 'H'};
const std::string down_arrow{'\0', 'P'};
const std::string enter(1, '\r');

// Prints one character at a row and column as a whole line.
void mark(float row, float column, char ch) {
    movecursor(row, column);
    printtext(std::string(1, ch));
}

}  // namespace

void menucursor(float& row, const std::string& sound, const std::string& menuid) {
    float oldrow = 7;
    std::string key;
    textcolour(14);
    for (;;) {
        if (menuid == "paamenu") {
            mark(row, 12, '\x11');
            mark(row, 30, '\x10');
        }
        if (menuid == "asetusmenu") {
            mark(row, 9, '\x11');
            mark(row, 31, '\x10');
        }
        key = pollkey();
        if (key == up_arrow) {
            oldrow = row;
            row = row - 2;
            if (row < 8) row = 16;
            if (ison(sound)) playnotes("o2 c32");
        } else if (key == down_arrow) {
            oldrow = row;
            row = row + 2;
            if (row > 16) row = 8;
            if (ison(sound)) playnotes("o2 c32");
        } else if (key == enter) {
            if (ison(sound)) playnotes("o3 c32");
            return;
        }
        if (menuid == "paamenu") {
            mark(oldrow, 12, ' ');
            mark(oldrow, 30, ' ');
        }
        if (menuid == "asetusmenu") {
            mark(oldrow, 9, ' ');
            mark(oldrow, 31, ' ');
        }
    }
}

}  // namespace zelko
