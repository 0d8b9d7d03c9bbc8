// The settings file: read by the item rules into the module-wide settings,
// written back in the file's own form.
#include <gtest/gtest.h>

#include "common/cp437.hpp"
#include "program/state.hpp"
#include "shell/shell.hpp"
#include "support/harness.hpp"

namespace zelko {
using namespace program;
namespace {

using testing::run_procedure;
using testing::TempDir;

TEST(SettingsFile, IsReadByTheItemRulesAndWrittenInTheFileForm) {
    // Given a settings file in odd but readable forms
    TempDir dir;
    dir.write("asetus.dat", "  PÄÄLLÄ\r\n501\r\n\"päällä\"\r\nmaybe  \r\n"_cp437.view());
    // When it is loaded and saved again, it reads by the item rules
    const auto run = run_procedure(
        "",
        [] {
            loadsettings();
            EXPECT_EQ(sound, "PÄÄLLÄ"_cp437);
            EXPECT_FALSE(ison(sound));
            EXPECT_EQ(gamemode, 501.0f);
            EXPECT_TRUE(ison(showtop5));
            EXPECT_EQ(wipemarks, "maybe  ");
            savesettings();
        },
        dir.path());
    // Then it is written back in the file's own form
    EXPECT_EQ(run.status, -1);
    EXPECT_EQ(dir.read("asetus.dat"), "PÄÄLLÄ\r\n 501 \r\npäällä\r\nmaybe  \r\n"_cp437.view());
}

}  // namespace
}  // namespace zelko
