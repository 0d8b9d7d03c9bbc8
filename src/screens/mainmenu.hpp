// The two drawing steps of the main menu; the TOP-5 screen blanks the menu
// area too before it shows its pages.
#pragma once

namespace zelko {

void drawmainmenu();
void clearmenuarea();

}  // namespace zelko
