#pragma once

#include <functional>

#include "common/program_end.hpp"
#include "device/devices.hpp"
#include "device/machine.hpp"
#include "device/screen.hpp"
#include "fake_host.hpp"

namespace zelko::testing {

// Runs `body` and returns the exit status it ended the run with, or -1 when
// it returned normally.
inline int run_status(const std::function<void()>& body) {
    try {
        body();
    } catch (const ProgramEnd& end) {
        return exit_code(end.status);
    }
    return -1;
}

// A fresh machine on a fake host, for each test.
struct DeviceTest {
    FakeHost host;
    DeviceTest() { device::install(host); }
};

}  // namespace zelko::testing
