// The module-wide variables: the settings and the state of a game, shared by
// the main program and every screen it hands them to. They live apart from
// every screen and from the main program, so each of them can include this
// without including the others.
#pragma once

#include <string>

namespace zelko::program {

// Module-wide variables; they start empty or 0 and are handed on by reference.
inline std::string sound;       // "päällä" on, anything else off
inline float gamemode = 0;      // 301 or 501
inline std::string showtop5;    // the TOP-5 screen after every game
inline std::string wipemarks;   // dart marks wiped after each visit
inline float menuchoice = 0;    // row of the highlighted menu item: 8, 10, 12, 14, 16
inline std::string playername;
inline float gameopen = 0;
inline float remaining = 0;
inline float elapsed = 0;

// Resets the module-wide variables to their start values (for a fresh run).
void resetvariables();

// True when a setting string means on: exactly "päällä".
bool ison(const std::string& setting);

}  // namespace zelko::program
