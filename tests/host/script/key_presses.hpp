// Comparing keys in the script tests: the same keys in the same order.
#pragma once

#include <cstddef>
#include <vector>

#include "host/host.hpp"

namespace zelko::host {

inline bool same_keys(const std::vector<KeyPress>& a, const std::vector<KeyPress>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].ch != b[i].ch || a[i].scan != b[i].scan) return false;
    }
    return true;
}

}  // namespace zelko::host
