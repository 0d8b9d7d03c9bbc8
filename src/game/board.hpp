// The dartboard, painted right of the game screen's bar.
#pragma once

namespace zelko {

void drawboard();

}  // namespace zelko
