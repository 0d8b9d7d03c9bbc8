// The in-process harness that the other program tests run on: a whole run or
// one procedure on the scripted host, in a folder of its own.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/program_end.hpp"
#include "device/devices.hpp"
#include "device/machine.hpp"
#include "program/state.hpp"
#include "support/harness.hpp"

namespace zelko::testing {
namespace {

namespace fs = std::filesystem;
using namespace program;

TEST(Harness, RunMainDrivesTheProgramInItsFolder) {
    // Given the delivered files in a fresh folder
    TempDir dir;
    dir.copy_data();
    const fs::path before = fs::current_path();
    // When the program runs until the script ends
    const RunResult run = run_main(key_script({"down"}), dir.path());
    // Then it ended with the script, the folder was restored, and the final
    // shot is what the device shows
    EXPECT_EQ(run.status, exit_code(ExitStatus::script_ended));
    EXPECT_EQ(fs::current_path(), before);
    const host::Shot* final_shot = run.host->find_shot("final");
    ASSERT_NE(final_shot, nullptr);
    EXPECT_EQ(final_shot->mode, 13);
    for (int y = 0; y < 200; y += 7) {
        for (int x = 0; x < 320; x += 7) {
            ASSERT_EQ(final_shot->pixels[static_cast<std::size_t>(y * 320 + x)], device::pixel(x, y));
        }
    }
    EXPECT_GE(run.host->elapsed(), 1.0);
    EXPECT_LT(run.host->elapsed(), 1.001);
    EXPECT_EQ(run.host->sound_log(), std::vector<std::string>{"0.500 playnotes o2 c32"});
}

TEST(Harness, RunProcedureReportsHowTheBodyEnded) {
    // A body that returns gives -1, one that ends the run gives its status;
    // each starts from fresh module variables
    gamemode = 501;
    const RunResult returned = run_procedure("wait 1\n", [] { EXPECT_EQ(gamemode, 0); });
    EXPECT_EQ(returned.status, -1);
    EXPECT_EQ(run_procedure("wait 1\n", [] { throw ProgramEnd{ExitStatus::normal}; }).status,
              exit_code(ExitStatus::normal));
    // A body waiting for a key that never comes ends with the script
    EXPECT_EQ(run_procedure("wait 2\n", [] { (void)waitkey(); }).status, exit_code(ExitStatus::script_ended));
    EXPECT_THROW(run_procedure("bogus\n", [] {}), host::ScriptError);
}

TEST(Harness, KeyScriptPressesEachKeyAfterAGap) {
    EXPECT_EQ(key_script({"down", "enter"}, 0.25), "wait 0.25\nkey down\nwait 0.25\nkey enter\nwait 0.25\n");
}

}  // namespace
}  // namespace zelko::testing
