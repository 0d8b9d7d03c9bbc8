// The end-to-end tests' main: without Xvfb there is no window to test, and
// every case ends with the skip status that CTest was told about.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "support/spawn.hpp"

int main(int argc, char** argv) {
    bool listing = false;
    for (int i = 1; i < argc; ++i) listing = listing || std::strcmp(argv[i], "--gtest_list_tests") == 0;
    const zelko::testing::ToolCheck tools = zelko::testing::check_window_tools({{"xdotool", "xdotool"},
                                                                                 {"xwd", "x11-apps"},
                                                                                 {"setxkbmap", "x11-xkb-utils"},
                                                                                 {"xprop", "x11-utils"},
                                                                                 {"matchbox-window-manager", "matchbox-window-manager"}});
    if (!listing && !tools.x_server) {
        std::printf("SKIPPED: no real window can be tested: %s\n", tools.missing.c_str());
        return ZELKO_E2E_SKIP;
    }
    // With a display to test on, a missing tool is a failure, not a skip.
    if (!listing && !tools.missing.empty()) {
        std::printf("e2e: %s\n", tools.missing.c_str());
        return 1;
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
