// What SDL's disk audio driver records: the device's output stream, raw, in
// the device's format. The game's trace says that format when it opens the
// device ("audio device opened ... freq 48000 format F32LSB channels 2
// samples 256"); the recording is read by it, never by a guess.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zelko::e2e {

// A sample format as SDL 2 names it: U8, S8, then S16LSB, U16MSB, S32LSB,
// F32MSB ... (LSB: little-endian).
struct SampleFormat {
    char kind = 'S';  // 'S' signed, 'U' unsigned, 'F' float
    int bits = 16;
    bool big_endian = false;
    int bytes() const { return bits / 8; }
};
std::optional<SampleFormat> sample_format(std::string_view name);

struct StreamFormat {
    int rate = 0;  // frames a second
    SampleFormat sample;
    int channels = 0;
};
// The format in the detail of an "audio device opened" trace line; throws
// when it is incomplete or names a format there is no reading for.
StreamFormat stream_format(const std::string& detail);

// The first channel of a recording (every channel plays the same wave), each
// sample on the 16-bit scale: full scale 32768, silence exactly 0. Throws
// when the bytes are not whole frames.
std::vector<double> first_channel(std::string_view bytes, const StreamFormat& format);

}  // namespace zelko::e2e
