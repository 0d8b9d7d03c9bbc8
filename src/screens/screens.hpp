// The title picture behind the menus and the two instruction pages.
#pragma once

#include <string>

namespace zelko {

void titlescreen();
void instructions(const std::string& sound);

}  // namespace zelko
