/*
 * Turns a raw audio recording into numbers a test can compare. The detail text of a trace line
 * goes through stream_format, which has sample_format parse the format name; the StreamFormat it
 * returns then tells first_channel how to cut the bytes into frames and decode them. An unknown
 * name comes back from sample_format as nullopt, while the other two throw std::runtime_error for
 * an incomplete format or a partial frame.
 */
#include "e2e/recording.hpp"

#include <cstdint>
#include <cstring>
#include <sstream>
#include <stdexcept>

namespace zelko::e2e {

std::optional<SampleFormat> sample_format(std::string_view name) {
    if (name.empty()) return std::nullopt;
    SampleFormat f;
    f.kind = name[0];
    if (f.kind != 'S' && f.kind != 'U' && f.kind != 'F') return std::nullopt;
    name.remove_prefix(1);
    if (name == "8") {
        f.bits = 8;
        return f.kind == 'F' ? std::nullopt : std::optional(f);
    }
    // The start is clamped because substr throws when it lies past the end: "S1" leaves width "1"
    // and an empty order, and is refused below.
    const std::string_view width = name.substr(0, 2), order = name.substr(std::min<std::size_t>(2, name.size()));
    if (width == "16" && f.kind != 'F') {
        f.bits = 16;
    } else if (width == "32" && f.kind != 'U') {
        f.bits = 32;
    } else {
        return std::nullopt;
    }
    if (order != "LSB" && order != "MSB") return std::nullopt;
    f.big_endian = order == "MSB";
    return f;
}

StreamFormat stream_format(const std::string& detail) {
    std::istringstream words(detail);
    StreamFormat s;
    std::string key, value, format;
    // Words are taken in pairs, so a key not used here, such as samples, is dropped together with
    // its value.
    while (words >> key >> value) {
        if (key == "freq") s.rate = std::stoi(value);
        if (key == "channels") s.channels = std::stoi(value);
        if (key == "format") format = value;
    }
    const std::optional<SampleFormat> sample = sample_format(format);
    if (s.rate <= 0 || s.channels <= 0 || !sample) {
        throw std::runtime_error("no stream format in '" + detail + "'");
    }
    s.sample = *sample;
    return s;
}

std::vector<double> first_channel(std::string_view bytes, const StreamFormat& format) {
    const SampleFormat& f = format.sample;
    const std::size_t frame = static_cast<std::size_t>(f.bytes()) * static_cast<std::size_t>(format.channels);
    if (frame == 0 || bytes.size() % frame != 0) {
        throw std::runtime_error(std::to_string(bytes.size()) + " bytes are not whole frames of " +
                                 std::to_string(frame));
    }
    std::vector<double> out;
    out.reserve(bytes.size() / frame);
    for (std::size_t at = 0; at < bytes.size(); at += frame) {
        std::uint32_t word = 0;
        for (int i = 0; i < f.bytes(); ++i) {
            const int shift = 8 * (f.big_endian ? f.bytes() - 1 - i : i);
            word |= std::uint32_t{static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)])} << shift;
        }
        const std::uint32_t top = 1u << (f.bits - 1);
        double v = 0;
        if (f.kind == 'F') {
            float x = 0;
            // The loop above has already undone the recording's byte order, so the bits are copied
            // as they are.
            std::memcpy(&x, &word, sizeof x);
            v = static_cast<double>(x) * 32768;
        } else {
            // Signed: the word's top bit counts negative; unsigned: centred
            // on half the range.
            const double low = static_cast<double>(word & (top - 1)), high = static_cast<double>(word & top);
            // U8 0xC0 has low 64, high 128 and top 128: 64, which scales to 16384. S8 0x80 gives 0
            // - 128, which scales to -32768.
            const double centred = f.kind == 'U' ? low + high - top : low - high;
            v = centred * 32768 / top;
        }
        out.push_back(v);
    }
    return out;
}

}  // namespace zelko::e2e
