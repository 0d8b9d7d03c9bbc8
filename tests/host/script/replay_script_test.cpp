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

namespace zelko::host {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

constexpr const char* data_files[] = {"asetus.dat", "301.dat", "501.dat"};
constexpr double noon = 12 * 3600.0;

// A session: the sound turned off and the settings saved, a game with a
// name, two darts thrown and Esc, the TOP-5 lists, and the exit screen.
const char* const session =
    "wait 1\nshot menu\n"
    "key down enter\nwait 1\nshot settings\n"
    "key enter\nwait 0.5\nkey up\nwait 0.5\nkey enter\nwait 1\nshot saved\n"
    "key up enter\nwait 1\ntype Testi\nwait 0.5\nshot name\nkey enter\nwait 3\nshot aiming\n"
    "key enter\nwait 3\nkey left left\nwait 1\nkey enter\nwait 3\nshot darts\n"
    "key esc\nwait 2\nshot after\nkey enter\nwait 1\nkey enter\nwait 1\nshot back\n"
    "key up\nwait 0.5\nkey enter\nwait 5\n";

// The session's lines without its keys: the shots at the same moments.
std::string shots_only(const std::string& script) {
    std::string out;
    std::size_t start = 0;
    while (start < script.size()) {
        const std::size_t end = script.find('\n', start);
        const std::string line = script.substr(start, end - start);
        if (!line.starts_with("key ") && !line.starts_with("type ")) out += line + "\n";
        start = end + 1;
    }
    return out;
}

TEST(ReplayScript, AScriptedRunRecordedAndReplayedGivesTheSameShotsAndFiles) {
    // Given a session recorded on the script host
    TempDir recorded;
    recorded.copy_data();
    const replay::ReplayHeader header = replay::header_for(recorded.path(), data_files, "2.1", 0, replay::to_us(noon));
    ScriptHost script(session, ScriptOptions{recorded.path(), false, noon});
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
    ReplayScript shots(shots_only(session), ScriptOptions{played.path(), false, noon});
    ReplayHost replay(file, {&shots});
    const int status = testing::run_main_on(replay, played.path());

    // Then it matched to the end, with the same shots and final files
    EXPECT_EQ(replay.outcome(), ReplayHost::Outcome::finished) << replay.message();
    EXPECT_EQ(status, 0);
    for (const char* name : {"menu", "settings", "saved", "name", "aiming", "darts", "after", "back", "final"}) {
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
