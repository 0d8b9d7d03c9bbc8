// The main program: the module-wide variables shared by the procedures, the
// settings file, the main menu and the menu cursor.
#pragma once

#include <string>

namespace zelko {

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

// The entry point; leaves only by ending the run (ProgramEnd).
[[noreturn]] void mainprogram();
void drawmainmenu();
void clearmenuarea();
void loadsettings();
void savesettings();

void menucursor(float& row, const std::string& sound, const std::string& menuid);
void settingsmenu(float& menuchoice, std::string& sound, float& gamemode, std::string& showtop5,
                  std::string& wipemarks);
[[noreturn]] void exitscreen();

// True when a setting string means on: exactly "päällä".
bool ison(const std::string& setting);

}  // namespace zelko
