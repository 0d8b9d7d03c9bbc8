// Fuzzes what is written against what is read: any bytes as a text, written
// to a file with writetext between two other lines and read back with
// readtext.
//
// Checks what always holds: the three items read back as they were written
// (a text holding a line end or Ctrl-Z, which no file line can hold, is left
// out), except that a double quote in a text that needs the quoted form
// reads back as an apostrophe; a text that needs no quotes is written byte
// for byte.
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "common/program_end.hpp"
#include "device/devices.hpp"
#include "device/machine.hpp"

namespace {

// A host that is never waited on: the writes only need one to tell.
class QuietHost final : public zelko::host::Host {
public:
    void attach(zelko::host::Machine&) override {}
    double time_of_day() override { return 0; }
    void on_poll(bool) override {}
    void on_clock_read(bool, double) override {}
    void wait_for_key() override { throw zelko::ProgramEnd{zelko::ExitStatus::script_ended}; }
    void queue_tone(double, double) override {}
    double sound_pending() override { return 0; }
    void pause(double) override {}
};

QuietHost quiet;
std::string folder;
std::string file;

void remove_folder() {
    ::unlink(file.c_str());
    ::rmdir(folder.c_str());
}

bool needs_quotes(const std::string& t) {
    return (!t.empty() && (t[0] == ' ' || t[0] == '"')) || t.find(',') != std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char pattern[] = "/tmp/zelko-fuzz-texts-XXXXXX";
    if (mkdtemp(pattern) == nullptr) std::abort();
    folder = pattern;
    file = folder + "/t.dat";
    std::atexit(remove_folder);
    stderr = std::fopen("/dev/null", "w");
    zelko::device::install(quiet);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (text.find_first_of("\r\n\x1A") != std::string::npos || text.size() > 32767) return 0;
    std::string first, second, third;
    try {
        zelko::openwrite(file, 1);
        zelko::writetext(1, "before");
        zelko::writetext(1, text);
        zelko::writetext(1, "after");
        zelko::closefile(1);
        zelko::openread(file, 1);
        first = zelko::readtext(1);
        second = zelko::readtext(1);
        third = zelko::readtext(1);
        zelko::closefile(1);
    } catch (const zelko::ProgramEnd&) {
        __builtin_trap();  // a text the program wrote did not read back
    }
    std::string expected = text;
    if (needs_quotes(text)) std::replace(expected.begin(), expected.end(), '"', '\'');
    if (first != "before" || second != expected || third != "after") __builtin_trap();
    if (!needs_quotes(text)) {
        std::ifstream in(file, std::ios::binary);
        const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        if (bytes != "before\r\n" + text + "\r\nafter\r\n") __builtin_trap();
    }
    return 0;
}
