// The window's icon, drawn at build time by the icon generator from the
// game's own dartboard (the same picture as the installed icons).
#pragma once

namespace zelko::app {

extern const int window_icon_size;              // pixels per side
extern const unsigned char window_icon_rgba[];  // size*size pixels of r, g, b, a, rows from the top

}  // namespace zelko::app
