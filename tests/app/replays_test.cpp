// The replays kept in the player's folder: the lists read as their files
// hold them, a game's time told from other changes, each kept replay given
// its place, the stale ones removed, and a kept game that replays from its
// mark; a full disk fails the replay alone.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/replays.hpp"
#include "host/logic/new_file.hpp"
#include "host/logic/recording_host.hpp"
#include "host/logic/replay_host.hpp"
#include "host/script/script_host.hpp"
#include "support/harness.hpp"
#include "support/sessions.hpp"

namespace zelko::testing {
namespace {

namespace fs = std::filesystem;
namespace replay = host::replay;
using app::ListEntry;

constexpr double noon = 12 * 3600.0;
constexpr const char* data_files[] = {"asetus.dat", "301.dat", "501.dat"};
const std::string reset_list =
    "Tuntematon\r\nTuntematon\r\nTuntematon\r\nTuntematon\r\nTuntematon\r\n999.9\r\n999.9\r\n999.9\r\n999.9\r\n999.9\r\n";

std::string list_file(const std::vector<ListEntry>& places) {
    std::string names, times;
    for (const ListEntry& e : places) {
        names += e.name + "\r\n";
        times += " " + e.time + " \r\n";
    }
    return names + times;
}

TEST(KeptReplays, AListFileReadsAsItsFivePlaces) {
    const auto list = app::parse_list("Matti\r\n\"Ville, Jr\"\r\n  Anna\nP\x84ivi\rX\r\n 11 \r\n 23.5 \r\n 100 \r\n 512.7 \r\n 999.9 \r\n");
    ASSERT_EQ(list.size(), 5u);
    EXPECT_EQ(list[0], (ListEntry{"Matti", "11"}));
    EXPECT_EQ(list[1], (ListEntry{"Ville, Jr", "23.5"}));
    EXPECT_EQ(list[2], (ListEntry{"Anna", "100"}));
    EXPECT_EQ(list[3], (ListEntry{"P\x84ivi", "512.7"}));
    EXPECT_EQ(list[4], (ListEntry{"X", "999.9"}));
    EXPECT_EQ(app::parse_list("A\r\n").at(4), (ListEntry{"", ""}));  // a short file: empty places
}

TEST(KeptReplays, OnlyATimeEnteredAsAGameEntersItIsAnEntry) {
    const std::vector<ListEntry> before = {{"A", "10"}, {"B", "20"}, {"C", "30"}, {"D", "40"}, {"E", "50"}};
    struct Case {
        const char* what;
        std::vector<ListEntry> after;
        std::optional<std::size_t> place;
    };
    const Case cases[] = {
        {"first place", {{"N", "5"}, {"A", "10"}, {"B", "20"}, {"C", "30"}, {"D", "40"}}, 0},
        {"between equal times, after them", {{"A", "10"}, {"B", "20"}, {"N", "20"}, {"C", "30"}, {"D", "40"}}, 2},
        {"fifth place", {{"A", "10"}, {"B", "20"}, {"C", "30"}, {"D", "40"}, {"N", "49.9"}}, 4},
        {"a time equal to the fifth", {{"A", "10"}, {"B", "20"}, {"C", "30"}, {"D", "40"}, {"N", "50"}}, std::nullopt},
        {"the same list", before, std::nullopt},
        {"a reset", app::parse_list(reset_list), std::nullopt},
        {"two entries changed", {{"N", "5"}, {"M", "6"}, {"A", "10"}, {"B", "20"}, {"C", "30"}}, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(app::entered_place(before, c.after), c.place) << c.what;
}

// A kept replay as the keeper writes it, its header tagged.
void kept(const fs::path& folder, const std::string& file, int mode, const std::string& name, const std::string& time,
          const std::string& date) {
    replay::ReplayHeader h;
    h.program_version = "2.1";
    h.tags = {{"mode", std::to_string(mode)}, {"name", name}, {"time", time}, {"date", date}};
    fs::create_directories(folder / "replays");
    const auto bytes = replay::whole_file(h, {});
    std::string why;
    ASSERT_TRUE(host::write_replacing(folder / "replays" / file, bytes, why)) << why;
}

TEST(KeptReplays, EachKeptReplayHasItsPlaceAndTheStaleOnesGoWhenAListIsSaved) {
    // Given lists with one time twice, and replays for them, one whose time
    // has left, and files that are no kept replays
    TempDir dir;
    dir.write("301.dat", list_file({{"Matti", "11"}, {"Ville", "12"}, {"Matti", "12"}, {"Matti", "12"}, {"Tuntematon", "999.9"}}));
    dir.write("501.dat", reset_list);
    kept(dir.path(), "301-b.zrp", 301, "Matti", "12", "2026-12-02 10:00:00");
    kept(dir.path(), "301-a.zrp", 301, "Matti", "12", "2026-12-01 10:00:00");
    kept(dir.path(), "301-c.zrp", 301, "Matti", "11", "2026-12-03 10:00:00");
    kept(dir.path(), "301-gone.zrp", 301, "Liisa", "9", "2026-11-01 10:00:00");
    kept(dir.path(), "501-gone.zrp", 501, "Matti", "11", "2026-11-01 10:00:00");
    kept(dir.path(), "last.zrp", 301, "Matti", "11", "2026-12-04 10:00:00");
    dir.write("replays/notes.txt", "mine");
    dir.write("replays/other.zrp", "not a replay");

    // When they are listed
    const std::vector<app::KeptReplay> listed = app::kept_replays(dir.path());

    // Then each has its place, the older of equal times the higher one
    ASSERT_EQ(listed.size(), 3u);
    EXPECT_EQ(listed[0].file.filename(), "301-c.zrp");
    EXPECT_EQ(listed[0].place, 1);
    EXPECT_EQ(listed[1].file.filename(), "301-a.zrp");
    EXPECT_EQ(listed[1].place, 3);
    EXPECT_EQ(listed[2].file.filename(), "301-b.zrp");
    EXPECT_EQ(listed[2].place, 4);
    EXPECT_EQ(app::listing_text(listed).substr(0, 45), "301  1  Matti           11  2026-12-03 10:00\n");
    std::string why;
    EXPECT_EQ(app::replay_named(dir.path(), "301:3", why), dir / "replays" / "301-a.zrp");
    // a place with none kept, or one no list has, is said so (never taken
    // for a file of that name); anything else is a file
    for (const std::string place : {"2", "9", "0", "10"}) {
        why.clear();
        EXPECT_EQ(app::replay_named(dir.path(), "301:" + place, why), std::nullopt) << place;
        EXPECT_EQ(why, "no kept replay at place " + place + " of the 301 list");
    }
    for (const std::string file : {"x.zrp", "401:1", "301:", "301:1a", "./301:9"}) {
        EXPECT_EQ(app::replay_named(dir.path(), file, why), fs::path(file)) << file;
    }

    // and when the stale ones go, the rest of the folder stays
    app::remove_stale_replays(dir.path());
    EXPECT_FALSE(dir.exists("replays/301-gone.zrp"));
    EXPECT_FALSE(dir.exists("replays/501-gone.zrp"));
    for (const char* stays : {"replays/301-a.zrp", "replays/301-b.zrp", "replays/301-c.zrp", "replays/last.zrp",
                              "replays/notes.txt", "replays/other.zrp"}) {
        EXPECT_TRUE(dir.exists(stays)) << stays;
    }
}

// Notes the mark and the mode of the first frame after it.
struct MarkWatch final : host::ReplayWatcher {
    bool marked = false;
    int first_mode = -1;
    void mark(double) override { marked = true; }
    void frame_shown(const host::FrameView& f, double) override {
        if (marked && first_mode < 0) first_mode = f.mode;
    }
};

// The finished game recorded in `dir` with the keeper at work.
std::vector<fs::path> play_finished_game(const TempDir& dir) {
    const replay::ReplayHeader header = replay::header_for(dir.path(), data_files, "2.1", 0, replay::to_us(noon));
    host::ScriptHost script(whole_game_script(), host::ScriptOptions{dir.path(), false, noon});
    replay::MemorySink sink;
    host::RecordingHost recorder(script, header, {&sink}, true);
    app::ReplayKeeper keeper(recorder, dir.path());
    run_main_on(recorder, dir.path());
    return keeper.kept();
}

TEST(KeptReplays, AGameEnteringAListIsKeptToItsEndAndReplaysFromItsMark) {
    // Given a game played to its finish, sound off
    TempDir dir;
    dir.copy_data();
    dir.write("asetus.dat", "poissa\r\n 301 \r\npoissa\r\npoissa\r\n");

    // When its time enters the list
    const std::vector<fs::path> kept = play_finished_game(dir);

    // Then its replay is kept and listed at place 1
    ASSERT_EQ(kept.size(), 1u);
    const auto listed = app::kept_replays(dir.path());
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].name, "Matti");
    EXPECT_EQ(listed[0].time, "11");
    EXPECT_EQ(listed[0].mode, 301);
    // and replays to the game's end, from a mark right before the game's screen
    const replay::ReplayFile file = replay::read_replay(kept[0]);
    TempDir played;
    std::string why;
    ASSERT_TRUE(replay::put_files(file.header, played.path(), why)) << why;
    MarkWatch watch;
    host::ReplayHost host(file, {&watch});
    run_main_on(host, played.path());
    EXPECT_EQ(host.outcome(), host::ReplayHost::Outcome::kept_end) << host.message();
    EXPECT_TRUE(watch.marked);
    EXPECT_EQ(watch.first_mode, 12);
    EXPECT_EQ(played.read("301.dat").substr(0, 7), "Matti\r\n");
}

TEST(KeptReplays, AFullDiskWhileKeepingAReplayFailsTheReplayAloneAndTheDataFilesAreSaved) {
    // Given the finished game, played where no file may grow beyond 2000
    // bytes (more than a data file, less than the replay)
    TempDir dir;
    dir.copy_data();
    dir.write("asetus.dat", "poissa\r\n 301 \r\npoissa\r\npoissa\r\n");
    const std::string settings = dir.read("asetus.dat");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const rlimit limit{2000, 2000};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        ::_exit(play_finished_game(dir).empty() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);

    // Then no replay was kept, nothing half-written is left, and the list
    // holds the new time, the settings untouched
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(!dir.exists("replays") || fs::is_empty(dir / "replays"));
    EXPECT_EQ(dir.read("301.dat").substr(0, 7), "Matti\r\n");
    EXPECT_EQ(dir.read("asetus.dat"), settings);
}

}  // namespace
}  // namespace zelko::testing
