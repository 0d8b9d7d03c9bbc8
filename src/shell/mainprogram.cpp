// The main program: start-up, then the main menu until "Lopeta".
#include "besttimes/besttimes.hpp"
#include "device/devices.hpp"
#include "device/screen.hpp"
#include "game/board.hpp"
#include "game/game.hpp"
#include "program/state.hpp"
#include "screens/mainmenu.hpp"
#include "screens/screens.hpp"
#include "shell/shell.hpp"

namespace zelko {

using namespace program;

namespace {

// Plays one game and leaves the main menu drawn for the caller's loop. The score left starts at
// the mode's own number, so a 501 game begins with 501 to go.
void playonegame() {
    gamescreen(gamemode);
    drawboard();
    playername = "";
    nameentry(playername, sound);
    gameopen = 0;
    remaining = gamemode;
    playgame(remaining, elapsed, gameopen, wipemarks, sound, gamemode);
    updatetop5(elapsed, playername, gamemode);
    setmode(13);
    clearscreen();
    titlescreen();
    if (ison(showtop5)) top5screen(sound);
    drawmainmenu();
    menuchoice = 8;
}

}  // namespace

// Settings are read before the first menucursor call, which needs sound for its clicks. The loop
// has no break: menucursor gives an even row from 8 to 16, and only 16 leaves, through exitscreen,
// which never returns.
void mainprogram() {
    setmode(13);
    clearscreen();
    titlescreen();
    loadsettings();
    drawmainmenu();
    menuchoice = 8;
    for (;;) {
        menucursor(menuchoice, sound, "paamenu");
        if (menuchoice == 8) {
            playonegame();
        } else if (menuchoice == 10) {
            clearmenuarea();
            settingsmenu(menuchoice, sound, gamemode, showtop5, wipemarks);
            savesettings();
            // settingsmenu returns only with menuchoice at 16, which is the exit row here; without
            // this reset the cursor would come back on that row.
            menuchoice = 10;
            clearmenuarea();
            drawmainmenu();
        } else if (menuchoice == 12) {
            instructions(sound);
            setmode(13);
            clearscreen();
            titlescreen();
            drawmainmenu();
        } else if (menuchoice == 14) {
            clearmenuarea();
            top5screen(sound);
            drawmainmenu();
        } else if (menuchoice == 16) {
            exitscreen();
        }
    }
}

}  // namespace zelko
