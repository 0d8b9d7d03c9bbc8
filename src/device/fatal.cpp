// The fatal error report and the normal end of a run.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "common/cp437.hpp"
#include "common/program_end.hpp"
#include "device/devices.hpp"
#include "device/machine.hpp"
#include "device/private/vga.hpp"
#include "device/screen.hpp"

namespace zelko {

using device::detail::vga;

namespace device {

namespace {

bool files_come_back = false;

// The file as the player finds it on standard error: a name the program gave
// relative to the current folder gets that folder in front. The program's
// own part of the name is code page 437; the folder is the system's bytes.
std::string shown_path(const std::string& file) {
    if (file.front() == '/') return file;
    std::error_code error;
    const std::filesystem::path here = std::filesystem::current_path(error);
    const std::string name = cp437::to_utf8(file);
    return error ? name : (here / name).string();
}

// A file of the current folder that is there but cannot be read: its
// contents stopped a read (a channel reading it is open), or it is no
// regular file or one the player may not read. A missing file comes back by
// itself at the next start; a failed write leaves a readable file.
bool unreadable_here(const std::string& file) {
    if (file.find('/') != std::string::npos) return false;
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) return false;
    const auto& channels = detail::vga().channels;
    if (std::any_of(channels.begin(), channels.end(),
                    [&](const auto& open) { return !open.second.writing && open.second.name == file; })) {
        return true;
    }
    return !S_ISREG(st.st_mode) || ::access(file.c_str(), R_OK) != 0;
}

}  // namespace

void set_files_come_back(bool on) { files_come_back = on; }

namespace detail {

void fatal_report(const std::string& message, const std::string& file, const std::string& note) {
    auto& v = vga();
    if (file.empty()) {
        std::fprintf(stderr, "zelko: %s\n", message.c_str());
    } else {
        std::fprintf(stderr, "zelko: %s: %s\n", shown_path(file).c_str(), message.c_str());
    }
    if (!note.empty()) std::fprintf(stderr, "zelko: %s\n", cp437::to_utf8(note).c_str());
    if (files_come_back && !file.empty() && unreadable_here(file)) {
        const std::string name = cp437::to_utf8(file);
        std::fprintf(stderr, "zelko: to get the delivered %s back, remove this one; the next start copies it in again\n",
                     name.c_str());
    }
    // An error inside the report itself (there should be none) ends the run at once.
    if (v.in_fatal || v.host == nullptr) throw ProgramEnd{ExitStatus::fatal_error};
    v.in_fatal = true;
    // Whatever is still open for writing is dropped: its file stays as it was.
    v.channels.clear();
    try {
        if (v.mode < 0) setmode(0);
        if (v.mode != 0 && v.fg == 0) v.fg = 15;
        printtext(message);
        if (!note.empty()) printtext(note);
        printtext("Hit any key to return to system");
        waitkey();
    } catch (const ProgramEnd&) {
        // The window closed or the script ran out while the report waited.
    }
    throw ProgramEnd{ExitStatus::fatal_error};
}

}  // namespace detail
}  // namespace device

void fatalerror(const std::string& message, const std::string& file) { device::detail::fatal_report(message, file, {}); }

void endprogram() { throw ProgramEnd{ExitStatus::normal}; }

}  // namespace zelko
