/*
 * Compares settings as code page 437 bytes, not UTF-8, and clears the state all screens share.
 */
#include "program/state.hpp"

#include "common/cp437.hpp"

namespace zelko::program {

bool ison(const std::string& setting) { return setting == "päällä"_cp437; }

void resetvariables() {
    // Empty counts as off in ison.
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

}  // namespace zelko::program
