// The end-to-end tests' main: without Xvfb there is no window to test, and
// every case ends with the skip status that CTest was told about.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "e2e/session.hpp"

int main(int argc, char** argv) {
    bool listing = false;
    for (int i = 1; i < argc; ++i) listing = listing || std::strcmp(argv[i], "--gtest_list_tests") == 0;
    if (!listing && !zelko::e2e::have_tool("Xvfb")) {
        std::printf("SKIPPED: Xvfb is not installed (apt-get install xvfb); no real window can be tested\n");
        return ZELKO_E2E_SKIP;
    }
    // With a display to test on, a missing tool is a failure, not a skip.
    const char* tools[][2] = {{"xdotool", "xdotool"},
                              {"xwd", "x11-apps"},
                              {"setxkbmap", "x11-xkb-utils"},
                              {"xprop", "x11-utils"},
                              {"matchbox-window-manager", "matchbox-window-manager"}};
    for (const auto& [tool, package] : tools) {
        if (!listing && !zelko::e2e::have_tool(tool)) {
            std::printf("e2e: %s is missing (apt-get install %s)\n", tool, package);
            return 1;
        }
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
