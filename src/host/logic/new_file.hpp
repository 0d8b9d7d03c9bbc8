// Files the hosts make beside the program's own (replays, animations): made
// under a temporary name in the target's folder and renamed over the target,
// so an entry already there under the name (a planted symbolic link above
// all) is replaced, never followed or written through.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

namespace zelko::host {

// A new, empty file at `path` for writing as it goes: it replaces the old
// entry at once, so that whatever is written is there even after a crash.
// The open descriptor, or -1 with `error` set to why.
int create_replacing(const std::filesystem::path& path, std::string& error);

// A whole file, renamed into place only once written and synced: a failure
// (a full disk) leaves the old entry as it was and no temporary file behind.
bool write_replacing(const std::filesystem::path& path, std::span<const std::uint8_t> bytes, std::string& error);

}  // namespace zelko::host
