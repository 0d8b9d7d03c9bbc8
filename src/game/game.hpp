// One game: the game screen, name entry with the countdown, the game loop and
// the scoring of a hit.
#pragma once

#include <string>

namespace zelko {

void gamescreen(const float& gamemode);
void nameentry(std::string& playername, const std::string& sound);
void playgame(float& remaining, float& elapsed, float& gameopen, const std::string& wipemarks,
              const std::string& sound, const float& gamemode);
// Seconds since an earlier clock reading, counting on across midnight.
float secondssince(const float& first);
// Reads the clock, then again until the reading exceeds the first by more
// than `seconds` (the one-second waits, the aiming frame's wait).
void waitclock(const float& seconds);

void scorehit(float& points, const float& x, const float& y, std::string& hitkind, float& gameopen);

}  // namespace zelko
