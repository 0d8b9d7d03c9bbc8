// Fuzzes the file readers: arbitrary bytes as a file, read item by item with
// readtext and readnumber until the run ends. The first two input bytes are
// the plan (bit i set: read i%16 is a number), the rest is the file.
//
// Besides the sanitizers it checks what always holds: every read either
// moves on by at least a byte or ends the run through the fatal report; a
// text item never holds a line end or Ctrl-Z and never exceeds 32767 bytes;
// a number is finite.
#include <stdlib.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>

#include "common/program_end.hpp"
#include "device/devices.hpp"

namespace {

std::string input_folder;
std::string input_path;

void remove_input() {
    ::unlink(input_path.c_str());
    ::rmdir(input_folder.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char folder[] = "/tmp/zelko-fuzz-readers-XXXXXX";
    if (mkdtemp(folder) == nullptr) std::abort();
    input_folder = folder;
    input_path = input_folder + "/input.dat";
    std::atexit(remove_input);
    // The fatal report names its error on stderr for every input that runs
    // out of items; keep that out of the fuzzer's log. libFuzzer and the
    // sanitizers print through their own streams, so findings still show.
    stderr = std::fopen("/dev/null", "w");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const unsigned plan = data[0] | (static_cast<unsigned>(data[1]) << 8);
    {
        std::ofstream file(input_path, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(data + 2), static_cast<std::streamsize>(size - 2));
        if (!file) std::abort();
    }
    std::size_t reads = 0;
    try {
        zelko::openread(input_path, 1);
        for (;; ++reads) {
            if (reads > size) __builtin_trap();  // a read that consumed nothing and did not end the run
            if ((plan >> (reads % 16)) & 1U) {
                const float value = zelko::readnumber(1);
                if (!std::isfinite(value)) __builtin_trap();
            } else {
                const std::string text = zelko::readtext(1);
                if (text.size() > 32767 || text.find_first_of("\r\n\x1A") != std::string::npos) __builtin_trap();
            }
        }
    } catch (const zelko::ProgramEnd& end) {
        if (end.status != zelko::ExitStatus::fatal_error) __builtin_trap();
    }
    zelko::closefile(1);
    return 0;
}
