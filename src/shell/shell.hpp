// The main program's own procedures: the start and the main menu loop, the
// settings file, the menu cursor, the settings menu and the exit screen.
// They sit above the game, the best times and the screens, which never
// include this header.
#pragma once

#include <string>


namespace zelko {

// The entry point; leaves only by ending the run (ProgramEnd).
[[noreturn]] void mainprogram();
void loadsettings();
void savesettings();

void menucursor(float& row, const std::string& sound, const std::string& menuid);
void settingsmenu(float& menuchoice, std::string& sound, float& gamemode, std::string& showtop5,
                  std::string& wipemarks);
[[noreturn]] void exitscreen();

}  // namespace zelko
