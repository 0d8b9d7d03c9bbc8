// A scripted run of the real program recorded, then replayed with a script of
// its shots alone: the same pictures at the same moments, the same files at
// the end, every frame matched.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/program_end.hpp"
#include "host/logic/recording_host.hpp"
#include "host/logic/replay_host.hpp"
#include "host/script/replay_script.hpp"
#include "support/harness.hpp"
#include "support/sessions.hpp"

namespace zelko::host {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

constexpr const char* data_files[] = {"asetus.dat", "301.dat", "501.dat"};
constexpr double noon = 12 * 3600.0;

TEST(ReplayScript, AScriptedRunRecordedAndReplayedGivesTheSameShotsAndFiles) {
    // Given a session recorded on the script host
    TempDir recorded;
    recorded.copy_data();
    const replay::ReplayHeader header = replay::header_for(recorded.path(), data_files, "2.1", 0, replay::to_us(noon));
    ScriptHost script(testing::session_script, ScriptOptions{recorded.path(), false, noon});
    replay::MemorySink sink;
    int recorded_status;
    {
        RecordingHost recorder(script, header, {&sink});
        recorded_status = testing::run_main_on(recorder, recorded.path());
    }
    ASSERT_EQ(recorded_status, 0);

    // When it is replayed in another folder with the shots alone
    const replay::ReplayFile file = replay::parse_replay(sink.bytes);
    TempDir played;
    std::string error;
    ASSERT_TRUE(replay::put_files(file.header, played.path(), error)) << error;
    ReplayScript shots(testing::without_keys(testing::session_script), ScriptOptions{played.path(), false, noon});
    ReplayHost replay(file, {&shots});
    const int status = testing::run_main_on(replay, played.path());

    // Then it matched to the end, with the same shots and final files
    EXPECT_EQ(replay.outcome(), ReplayHost::Outcome::finished) << replay.message();
    EXPECT_EQ(status, 0);
    for (const char* name : testing::session_shots) {
        SCOPED_TRACE(name);
        const Shot* want = script.find_shot(name);
        const Shot* got = shots.script().find_shot(name);
        ASSERT_NE(want, nullptr);
        ASSERT_NE(got, nullptr);
        EXPECT_EQ(got->mode, want->mode);
        EXPECT_TRUE(got->pixels == want->pixels);
        EXPECT_EQ(got->palette, want->palette);
    }
    for (const char* name : data_files) EXPECT_EQ(played.read(name), recorded.read(name)) << name;
    EXPECT_NE(recorded.read("asetus.dat"), file.header.file("asetus.dat")->bytes);  // the settings were saved
    // and the same sounds, at the recorded moments (a tone's time is the
    // last one the recording holds before it)
    const auto& want = script.sound_log();
    const auto& got = shots.script().sound_log();
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].substr(got[i].find(' ')), want[i].substr(want[i].find(' ')));
        EXPECT_NEAR(std::stod(got[i]), std::stod(want[i]), 0.002) << got[i];
    }
}

TEST(ReplayScript, AReplaysScriptMayNotPressKeys) {
    for (const char* line : {"key enter", "type abc", "end"}) {
        try {
            ReplayScript s(std::string("wait 1\nshot a\n") + line + "\n", ScriptOptions{});
            ADD_FAILURE() << line;
        } catch (const ScriptError& e) {
            EXPECT_EQ(e.line, 3) << line;
            EXPECT_NE(e.message.find("only wait, shot and text"), std::string::npos) << e.message;
        }
    }
}

}  // namespace
}  // namespace zelko::host
