// A 301 game played to its finish in a real window, its darts steered from
// outside (steering.hpp) one key per aiming frame.
#pragma once

#include "e2e/session.hpp"

namespace zelko::e2e {

// From the name entry with the name typed: presses Enter, waits out the
// countdown and throws the darts of a plan to exactly zero. False (with the
// failure added) when a dart went otherwise or none was in reach.
bool play_to_finish(const XServer& x, Game& game);

// After play_to_finish: polls until the finish screen waits for its key
// (the host traces a key wait after the last dart's Enter was taken); a key
// sent before may go in a flush of keys typed ahead.
bool wait_for_finish_prompt(const Game& game);

}  // namespace zelko::e2e
