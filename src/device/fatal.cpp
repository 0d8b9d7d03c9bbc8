// The fatal error report and the normal end of a run.
#include <cstdio>

#include "common/cp437.hpp"
#include "common/program_end.hpp"
#include "device/devices.hpp"
#include "device/private/vga.hpp"
#include "device/screen.hpp"

namespace zelko {

using device::detail::vga;

namespace device::detail {

void fatal_report(const std::string& message, const std::string& file, const std::string& note) {
    auto& v = vga();
    if (file.empty()) {
        std::fprintf(stderr, "zelko: %s\n", message.c_str());
    } else {
        std::fprintf(stderr, "zelko: %s: %s\n", cp437::to_utf8(file).c_str(), message.c_str());
    }
    if (!note.empty()) std::fprintf(stderr, "zelko: %s\n", cp437::to_utf8(note).c_str());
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

}  // namespace device::detail

void fatalerror(const std::string& message, const std::string& file) { device::detail::fatal_report(message, file, {}); }

void endprogram() { throw ProgramEnd{ExitStatus::normal}; }

}  // namespace zelko
