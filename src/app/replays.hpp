// Replays kept in the player's folder, in its replays/ folder:
//
//  - last.zrp, the latest session, written as it goes (a crash keeps what
//    came before it);
//  - for every time in a TOP-5 list, the replay of its session up to the
//    end of that game, with a mark at the game's start (where the game's
//    640x480 screen was first shown), named MODE-DATE-TIME.zrp and tagged
//    with the list's mode and the entry's name and time, and the date.
//
// A kept replay belongs to the list entry with its mode, name and time
// (several entries alike: the oldest replays to the highest places); when a
// list is saved, the kept replays that no longer belong to an entry of
// either list are removed. Only the game without --dir keeps replays, and
// nothing here ever writes one of the three data files: a replay is written
// whole beside them and renamed into place, so a full disk fails the replay
// alone.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/logic/recording_host.hpp"
#include "host/logic/replay_file.hpp"
#include "host/logic/replay_host.hpp"

namespace zelko::app {

inline constexpr const char* replays_folder = "replays";
inline constexpr const char* last_replay_name = "last.zrp";

// One place of a TOP-5 list as its file holds it: the name (code page 437)
// and the time as written there, blanks trimmed.
struct ListEntry {
    std::string name;
    std::string time;
    bool operator==(const ListEntry&) const = default;
};

// The five places of a list file (five names, then five times, one item a
// line); places the file lacks are empty.
std::vector<ListEntry> parse_list(std::string_view bytes);

// The place (0 to 4) at which `after` is `before` with one time entered and
// the places below it moved down a place, that time below the fifth of
// `before`, as a game's time enters a list; none for any other change (a
// list reset, a file written by hand).
std::optional<std::size_t> entered_place(const std::vector<ListEntry>& before, const std::vector<ListEntry>& after);

struct KeptReplay {
    std::filesystem::path file;
    int mode = 0;   // 301 or 501
    int place = 0;  // 1 to 5
    std::string name, time, date;
};

// The kept replays of `folder` that belong to an entry of its lists, by
// mode and place; `stale` gets those that belong to none.
std::vector<KeptReplay> kept_replays(const std::filesystem::path& folder,
                                     std::vector<std::filesystem::path>* stale = nullptr);
// Removes the kept replays that belong to no entry of the lists.
void remove_stale_replays(const std::filesystem::path& folder);
// What --list-replays prints: a line per replay, the name in UTF-8.
std::string listing_text(const std::vector<KeptReplay>& replays);
// The replay named by `which`: a file, or MODE:PLACE (301:1) for the kept
// replay of that place in the player's `folder`; none with `why` set.
std::optional<std::filesystem::path> replay_named(const std::filesystem::path& folder, std::string_view which,
                                                  std::string& why);

// Whether another game holds the folder's lock now.
bool folder_in_use(const std::filesystem::path& folder);
// replays/last.zrp in `folder` made afresh for a session: its open
// descriptor, or -1 with `why` set.
int open_last_replay(const std::filesystem::path& folder, std::string& why);

// A replay file read to be played: none when it cannot be (not a replay,
// damaged, another format version, files other than the game's three), and
// the reason then said on standard error after "PROGRAM: ".
std::optional<host::replay::ReplayFile> load_replay(const std::filesystem::path& file, const std::string& program);
// Says on standard error how a replay ended, unless it matched or was stopped.
void report_outcome(const host::ReplayHost& replay, const std::string& program);

// A private folder under the system's temporary folder (TMPDIR or /tmp),
// removed with what is in it when this goes.
class PrivateFolder {
public:
    // Empty path() with `why` set when it cannot be made.
    explicit PrivateFolder(std::string& why);
    ~PrivateFolder();
    PrivateFolder(const PrivateFolder&) = delete;
    PrivateFolder& operator=(const PrivateFolder&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// Keeps the replay of each game whose time enters a list, from the session
// `recorder` records (with its log kept) in `folder`, and removes those
// whose times left the lists, each time a list is saved.
class ReplayKeeper {
public:
    ReplayKeeper(host::RecordingHost& recorder, std::filesystem::path folder);
    ReplayKeeper(const ReplayKeeper&) = delete;
    ReplayKeeper& operator=(const ReplayKeeper&) = delete;

    // The kept replays written so far.
    const std::vector<std::filesystem::path>& kept() const { return kept_; }

private:
    void frame(int mode, std::size_t offset);
    void saved(std::string_view name);
    void keep(int mode, const ListEntry& entry);

    host::RecordingHost& recorder_;
    std::filesystem::path folder_;
    std::vector<ListEntry> lists_[2];       // 301.dat, 501.dat as last seen
    std::optional<std::size_t> mark_;       // a game's start since the last list save
    int last_mode_ = -1;
    std::vector<std::filesystem::path> kept_;
};

}  // namespace zelko::app
