// The settings file: four lines read into and written from the module-wide
// settings.
#include "device/devices.hpp"
#include "program/state.hpp"
#include "shell/shell.hpp"

namespace zelko {

using namespace program;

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

}  // namespace zelko
