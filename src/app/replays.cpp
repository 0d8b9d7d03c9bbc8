/*
 * Matches replay files to the entries of the two TOP-5 lists, using only the tags in each replay's
 * header and the list files on disk, so no index has to be kept in step. Listing, lookup by place
 * and removal all go through kept_replays(), which reads both sources afresh. During a session
 * ReplayKeeper gets two calls from the recorder: frames set the mark where a game starts, and a
 * saved list is compared with its last seen state to decide whether to cut a replay from that
 * mark. The rest opens, checks and reports on replay files and makes the temporary folder one is
 * played in.
 */
#include "app/replays.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <system_error>

#include "app/player_folder.hpp"
#include "common/cp437.hpp"
#include "host/logic/new_file.hpp"
#include "host/logic/replay_file.hpp"

namespace zelko::app {

namespace fs = std::filesystem;
namespace replay = host::replay;

namespace {

// Index 0 is the 301 list and 1 the 501 list here, in `list_files`, and in each pair of lists
// below; the orders must stay the same.
constexpr int modes[2] = {301, 501};
const char* const list_files[2] = {"301.dat", "501.dat"};

// Only spaces count as blanks: a tab stays, and a text of spaces alone gives an empty string.
std::string trimmed(std::string_view s) {
    const std::size_t a = s.find_first_not_of(' ');
    if (a == std::string_view::npos) return {};
    return std::string(s.substr(a, s.find_last_not_of(' ') - a + 1));
}

// An item as the file holds it: a quoted one without its quotes.
std::string item(std::string_view line) {
    // The trimming comes before the quotes are taken off, so spaces inside the quotes stay part of
    // the item. The size test keeps a lone quote from counting as both the opening and the closing
    // one.
    std::string text = trimmed(line);
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"') text = text.substr(1, text.size() - 2);
    return text;
}

// The whole text must be a number: "12.5" gives 12.5, while "12.5 s" and an empty place give
// nothing. from_chars reads a decimal point whatever the locale is.
std::optional<float> seconds_of(const std::string& time) {
    float v = 0;
    const auto [end, error] = std::from_chars(time.data(), time.data() + time.size(), v);
    if (error != std::errc{} || end != time.data() + time.size()) return std::nullopt;
    return v;
}

// -1 for any other file, which tells saved() that no list has changed.
int mode_index(std::string_view list_file) {
    for (int i = 0; i < 2; ++i) {
        if (list_file == list_files[i]) return i;
    }
    return -1;
}

// The formatted text must fit in 31 characters and its terminator; the longer format used here
// makes 19.
std::string local_time(const char* format) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, format, &local);
    return text;
}

// What a kept replay's header says of it.
struct Tagged {
    fs::path file;
    int mode = 0;
    std::string name, time, date;
};

// A replays folder that is missing or cannot be read ends the loop at once and gives no replays.
// The latest session's file is passed over, so it can never be listed as kept or removed as stale.
std::vector<Tagged> tagged_replays(const fs::path& folder) {
    std::vector<Tagged> out;
    std::error_code error;
    for (fs::directory_iterator it(folder / replays_folder, error), end; !error && it != end; it.increment(error)) {
        const fs::path& file = it->path();
        if (file.extension() != ".zrp" || file.filename() == last_replay_name) continue;
        if (!it->is_regular_file(error)) continue;
        try {
            const replay::ReplayHeader h = replay::read_header(file);
            // A mode tag that does not start with a number becomes 0 in atoi and fails the test
            // below.
            Tagged t{file, std::atoi(h.tag("mode").c_str()), h.tag("name"), h.tag("time"), h.tag("date")};
            if (t.mode == 301 || t.mode == 501) out.push_back(std::move(t));
        } catch (const std::exception&) {
            // Not a kept replay of ours: left alone.
        }
    }
    // The oldest first, so that they take the highest of equal places.
    std::sort(out.begin(), out.end(), [](const Tagged& a, const Tagged& b) {
        // Dates are compared as text, which is also their order in time because keep() writes the
        // year first and pads each field. The file name settles equal dates, so the result does
        // not depend on the order of the directory.
        return a.date != b.date ? a.date < b.date : a.file.filename() < b.file.filename();
    });
    return out;
}

}  // namespace

std::vector<ListEntry> parse_list(std::string_view bytes) {
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < bytes.size() && lines.size() < 10) {
        // A line ends at CR, LF or CR LF, and the byte 0x1A ends the whole text, as DOS text files
        // have it. What stands before that byte still counts as a line.
        std::size_t end = bytes.find_first_of("\r\n\x1A", at);
        if (end == std::string_view::npos) end = bytes.size();
        lines.emplace_back(bytes.substr(at, end - at));
        if (end < bytes.size() && bytes[end] == '\x1A') break;
        at = end + 1;
        // CR LF is one line end: in "A\r\nB" the first line ends at 1 and the next starts at 3,
        // with no empty line between that would shift the later items.
        if (end < bytes.size() && bytes[end] == '\r' && at < bytes.size() && bytes[at] == '\n') ++at;
    }
    // A short or empty file is filled up with empty lines, so the indexing below stays in range
    // and callers get five entries.
    lines.resize(10);
    std::vector<ListEntry> list(5);
    for (std::size_t i = 0; i < 5; ++i) list[i] = {item(lines[i]), item(lines[5 + i])};
    return list;
}

// Tries each place p: the entries above it must be unchanged, and those after it must be the old
// ones from p on. With times 10 20 30 40 50 before and 10 20 25 30 40 after, p = 2 fits, as 30 40
// has moved down one. If the new entry equals its neighbours, the highest fitting place is
// returned.
std::optional<std::size_t> entered_place(const std::vector<ListEntry>& before, const std::vector<ListEntry>& after) {
    if (before.size() != 5 || after.size() != 5) return std::nullopt;
    const auto fifth = seconds_of(before[4].time);
    for (std::size_t p = 0; p < 5; ++p) {
        // Once the entries above p differ, they differ for each later p too.
        if (!std::equal(after.begin(), after.begin() + static_cast<std::ptrdiff_t>(p), before.begin())) break;
        if (!std::equal(after.begin() + static_cast<std::ptrdiff_t>(p) + 1, after.end(), before.begin() + static_cast<std::ptrdiff_t>(p))) {
            continue;
        }
        const auto time = seconds_of(after[p].time);
        // An unchanged list also fits, at the latest at p = 4 where nothing is left to compare;
        // its time is not below the old fifth, so it is turned down here. A fifth time that cannot
        // be read rules out every place.
        if (time && fifth && *time < *fifth) return p;
    }
    return std::nullopt;
}

std::vector<KeptReplay> kept_replays(const fs::path& folder, std::vector<fs::path>* stale) {
    std::vector<ListEntry> lists[2];
    for (int i = 0; i < 2; ++i) lists[i] = parse_list(replay::file_as_found(folder, list_files[i]).bytes);
    std::vector<KeptReplay> out;
    // Each place goes to one replay. With equal entries at places 2 and 3, the oldest matching
    // replay gets 2, the next 3, and a third is stale.
    std::vector<bool> taken[2] = {std::vector<bool>(5), std::vector<bool>(5)};
    for (Tagged& t : tagged_replays(folder)) {
        const int m = t.mode == 301 ? 0 : 1;
        std::size_t place = 0;
        while (place < 5 && (taken[m][place] || lists[m][place].name != t.name || lists[m][place].time != t.time)) ++place;
        // The search ran past the last place: no free entry has this mode, name and time.
        if (place == 5) {
            if (stale != nullptr) stale->push_back(t.file);
            continue;
        }
        taken[m][place] = true;
        out.push_back({t.file, t.mode, static_cast<int>(place) + 1, t.name, t.time, t.date});
    }
    // They were found in date order; callers want them by list and place.
    std::sort(out.begin(), out.end(),
              [](const KeptReplay& a, const KeptReplay& b) { return a.mode != b.mode ? a.mode < b.mode : a.place < b.place; });
    return out;
}

void remove_stale_replays(const fs::path& folder) {
    std::vector<fs::path> stale;
    // Only the stale ones are wanted, so the result is dropped. They are gathered before the first
    // removal, and one that cannot be removed is found again at the next call.
    kept_replays(folder, &stale);
    for (const fs::path& file : stale) {
        std::error_code ignored;
        fs::remove(file, ignored);
    }
}

std::string listing_text(const std::vector<KeptReplay>& replays) {
    std::string out;
    for (const KeptReplay& r : replays) {
        std::string name = cp437::to_utf8(r.name);
        // Padded to ten characters, as the list shows a name.
        std::size_t shown = 0;
        // The name is counted in its code page 437 bytes, one a character, as padding by UTF-8
        // length would misalign it: "Äijä" is 4 characters but 6 bytes in UTF-8, and needs 6
        // spaces. Zero bytes are not counted.
        for (const char c : r.name) shown += c != 0 ? 1 : 0;
        if (shown < 10) name.append(10 - shown, ' ');
        char line[256];
        std::snprintf(line, sizeof line, "%d  %d  %s  %6s  %s\n", r.mode, r.place, name.c_str(), r.time.c_str(),
                      r.date.substr(0, 16).c_str());
        out += line;
    }
    return out;
}

std::optional<fs::path> replay_named(const fs::path& folder, std::string_view which, std::string& why) {
    const std::size_t colon = which.find(':');
    const std::string_view mode = which.substr(0, colon);
    const std::string_view place = colon == std::string_view::npos ? std::string_view{} : which.substr(colon + 1);
    // MODE:PLACE with a place in digits names a place in a list; a place
    // no list has (0, 9) is said so, not looked for as a file of that name.
    const bool a_place = colon != std::string_view::npos && (mode == "301" || mode == "501") && !place.empty() &&
                         place.size() <= 3 && std::all_of(place.begin(), place.end(), [](char c) { return c >= '0' && c <= '9'; });
    // Whether the file exists is not looked at here; load_replay() reports one it cannot read. A
    // text such as "301:1234" also ends up here, having more than three digits.
    if (!a_place) return fs::path(which);  // a file
    const std::string no_such = "no kept replay at place " + std::string(place) + " of the " + std::string(mode) + " list";
    // Cannot throw: the text is one to three digits, so 999 at most.
    const int number = std::stoi(std::string(place));
    if (number < 1 || number > 5) {
        why = no_such;
        return std::nullopt;
    }
    if (folder.empty()) {
        why = "no player's folder to keep replays in";
        return std::nullopt;
    }
    for (const KeptReplay& r : kept_replays(folder)) {
        if (std::to_string(r.mode) == mode && r.place == number) return r.file;
    }
    why = no_such;
    return std::nullopt;
}

// Tries the lock without waiting. A folder that cannot be opened, or a lock that fails for another
// reason, counts as not in use. The answer holds only for the moment, and flock() locks conflict
// between separate opens even in one process, so ask before this process takes the lock itself.
bool folder_in_use(const fs::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);  // closing releases the lock, if it was taken here
    return held;
}

int open_last_replay(const fs::path& folder, std::string& why) {
    std::error_code error;
    // A folder already there is no error, but only this last level is made: `folder` itself must
    // exist.
    fs::create_directory(folder / replays_folder, error);
    if (error) {
        why = error.message();
        return -1;
    }
    return host::create_replacing(folder / replays_folder / last_replay_name, why);
}

std::optional<replay::ReplayFile> load_replay(const fs::path& file, const std::string& program) {
    try {
        replay::ReplayFile f = replay::read_replay(file);
        // The names are checked before the caller writes these files into a folder to play in.
        for (const replay::ReplayHeader::File& kept : f.header.files) {
            if (std::none_of(std::begin(delivered_names), std::end(delivered_names),
                             [&](const char* name) { return kept.name == name; })) {
                std::fprintf(stderr, "%s: %s: not a replay of this game (it keeps a file %s)\n", program.c_str(),
                             file.c_str(), kept.name.c_str());
                return std::nullopt;
            }
        }
        // Another version is only mentioned; the replay is still returned to be played.
        if (f.header.program_version != ZELKO_VERSION) {
            std::fprintf(stderr, "%s: %s: recorded by version %s of the game, this is %s\n", program.c_str(),
                         file.c_str(), f.header.program_version.c_str(), ZELKO_VERSION);
        }
        return f;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s: %s\n", program.c_str(), file.c_str(), e.what());
        return std::nullopt;
    }
}

void report_outcome(const host::ReplayHost& replay, const std::string& program) {
    using Outcome = host::ReplayHost::Outcome;
    if (replay.outcome() == Outcome::diverged || replay.outcome() == Outcome::cut ||
        replay.outcome() == Outcome::damaged) {
        std::fprintf(stderr, "%s: %s\n", program.c_str(), replay.message().c_str());
    }
}

PrivateFolder::PrivateFolder(std::string& why) {
    const char* tmp = std::getenv("TMPDIR");
    // A TMPDIR that is unset, empty or relative gives way to /tmp. mkdtemp() writes the name it
    // chose over the X's, so the pattern must be a writable string, and it is the path afterwards.
    std::string pattern = (fs::path(tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp") / "zelko-replay-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        why = std::strerror(errno);
        return;
    }
    path_ = pattern;
}

PrivateFolder::~PrivateFolder() {
    // The path is set only once the folder has been made, so after a failure there is nothing to
    // remove.
    if (path_.empty()) return;
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

ReplayKeeper::ReplayKeeper(host::RecordingHost& recorder, fs::path folder)
    : recorder_(recorder), folder_(std::move(folder)) {
    // The lists start as the recording's header holds them, so the first save is compared with the
    // state at the session's start.
    for (int i = 0; i < 2; ++i) {
        const replay::ReplayHeader::File* f = recorder.header().file(list_files[i]);
        lists_[i] = parse_list(f != nullptr ? f->bytes : std::string());
    }
    // Both callbacks hold `this`, so the keeper must stay in place and outlive the recorder's last
    // call to them.
    recorder.on_frame = [this](int mode, std::size_t offset) { frame(mode, offset); };
    recorder.on_files_changed = [this](std::string_view name) { saved(name); };
}

void ReplayKeeper::frame(int mode, std::size_t offset) {
    // A game starts where its 640x480 screen is first shown.
    if (mode == 12 && last_mode_ != 12) mark_ = offset;
    // Remembering the mode makes only the change to 12 set the mark, not each frame of a game.
    // Entering it again before a list is saved moves the mark to the newer game.
    last_mode_ = mode;
}

void ReplayKeeper::saved(std::string_view name) {
    const int i = mode_index(name);
    if (i < 0) return;
    const std::vector<ListEntry> after = parse_list(replay::file_as_found(folder_, list_files[i]).bytes);
    if (mark_) {
        // Needs the list as it was before this save, so it comes before `lists_` is updated.
        if (const auto place = entered_place(lists_[i], after)) keep(modes[i], after[*place]);
    }
    lists_[i] = after;
    // Any save of a list uses up the mark, so one game gives one replay at most.
    mark_.reset();
    // Comes after keep(): the new replay matches the list just saved and stays, while that of an
    // entry pushed off the list goes.
    remove_stale_replays(folder_);
}

// `mark_` must be set, as saved() has checked. A failure, thrown or returned, is only reported on
// standard error, so that the game goes on.
void ReplayKeeper::keep(int mode, const ListEntry& entry) {
    replay::ReplayHeader header = recorder_.header();
    const std::string date = local_time("%Y-%m-%d %H:%M:%S");
    header.tags = {{"mode", std::to_string(mode)}, {"name", entry.name}, {"time", entry.time}, {"date", date}};
    std::string why;
    try {
        const std::vector<std::uint8_t> bytes = recorder_.kept_part(*mark_, header);
        std::error_code error;
        fs::create_directory(folder_ / replays_folder, error);
        const std::string stem = std::to_string(mode) + "-" + local_time("%Y%m%d-%H%M%S");
        fs::path file = folder_ / replays_folder / (stem + ".zrp");
        // Writing would replace a file of the same name, so a second replay in the same second
        // gets "-2" after its time, the next "-3". symlink_status makes a dangling link count as a
        // name in use.
        for (int n = 2; fs::exists(fs::symlink_status(file, error)); ++n) {
            file = folder_ / replays_folder / (stem + "-" + std::to_string(n) + ".zrp");
        }
        if (host::write_replacing(file, bytes, why)) {
            kept_.push_back(file);
            return;
        }
    } catch (const std::exception& e) {
        why = e.what();
    }
    std::fprintf(stderr, "zelko: the replay of this game could not be kept: %s\n", why.c_str());
}

}  // namespace zelko::app
