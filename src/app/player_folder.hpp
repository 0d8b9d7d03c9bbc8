// Where the game plays: the player's own folder under the XDG data home,
// filled from the delivered files, which are found beside the executable
// (so an installed tree can be moved and a build tree finds its own copy)
// or at the installed data path.
#pragma once

#include <csignal>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "device/devices.hpp"

namespace zelko::app {

// The three files the game needs in its folder.
inline constexpr const auto& delivered_names = data_files;

// $XDG_DATA_HOME/zelko, or $HOME/.local/share/zelko when XDG_DATA_HOME is
// unset, empty or relative (relative values do not count, as the XDG base
// directory rules say). Empty when neither gives an absolute folder.
std::filesystem::path player_folder(const char* xdg_data_home, const char* home);

// The home folder in the password database, for when HOME is unset or
// empty; empty when there is none.
std::string passwd_home();

// The player's pictures folder from what `xdg-user-dir PICTURES` printed: one
// absolute path on one line, no control characters, other than `home` (the
// answer for a pictures folder that is not set). Nothing for anything else.
std::optional<std::filesystem::path> pictures_answer(std::string_view printed, const std::filesystem::path& home);

// The player's pictures folder: `xdg-user-dir PICTURES` where that program
// runs and answers (run directly, no shell, for at most two seconds), else
// `home`/Pictures. Empty when `home` is empty.
std::filesystem::path pictures_folder(const std::filesystem::path& home);

// The folders to look in for the delivered files, in order: `data` beside
// the executable (a build tree), the data folder relative to it (an
// installed tree, wherever it was moved), then the installed data path.
std::vector<std::filesystem::path> delivered_candidates(const std::filesystem::path& executable_dir,
                                                        const std::string& relative_data_dir,
                                                        const std::filesystem::path& installed_data_dir);

// The first candidate holding all three delivered files as regular files.
std::optional<std::filesystem::path> find_delivered(const std::vector<std::filesystem::path>& candidates);

// The folder of the running executable; empty when the system will not say.
std::filesystem::path executable_dir();

struct PrepareResult {
    bool ok = false;
    bool stopped = false;             // not ok because `stop` was set: nothing to report
    std::string message;              // when not ok (and not stopped): why, one line
    std::vector<std::string> copied;  // the files copied in, in order
};

// Makes `folder` (and its missing parents, private to the player) when it
// does not exist and copies in each delivered file it lacks from `delivered`,
// never over anything the player has. `delivered` is only needed when a file
// is missing. Each copy is made as a save makes its file: a temporary file
// beside it (".NAME.zelko-XXXXXX", which the game's next start removes when a
// kill left it), 0666 less the umask. On failure, or once `stop` (set by a
// signal handler) is seen set, nothing of this call is left behind.
PrepareResult prepare_player_folder(const std::filesystem::path& folder,
                                    const std::optional<std::filesystem::path>& delivered,
                                    const volatile std::sig_atomic_t* stop = nullptr);

}  // namespace zelko::app
