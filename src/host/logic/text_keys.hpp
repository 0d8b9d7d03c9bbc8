// Typed text (UTF-8, as window systems and browsers deliver it) as the keys
// of the PC keyboard.
#pragma once

#include <string_view>
#include <vector>

#include "host/host.hpp"

namespace zelko::host {

// Each character that code page 437 has becomes one ordinary key; the rest,
// and control characters, are dropped.
std::vector<KeyPress> keys_from_text(std::string_view utf8);

}  // namespace zelko::host
