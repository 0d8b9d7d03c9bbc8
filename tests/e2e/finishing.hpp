// A 301 game played to its finish in a real window, its darts steered from
// outside (steering.hpp) one key per aiming frame.
#pragma once

#include "e2e/session.hpp"

namespace zelko::e2e {

// From the name entry with the name typed: presses Enter, waits out the
// countdown and throws the darts of a plan to exactly zero. False (with the
// failure added) when a dart went otherwise or none was in reach.
bool play_to_finish(const XServer& x, Game& game);

}  // namespace zelko::e2e
