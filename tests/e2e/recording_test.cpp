// Reading SDL's disk recording by the format the game reports: the first
// channel of any number, in each sample format SDL may deliver.
#include "e2e/recording.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace zelko::e2e {
namespace {

using Bytes = std::vector<unsigned char>;

// One sample's bytes in a format: silence, half scale up, full scale down,
// and a quarter up (in the channels after the first).
struct FormatCase {
    const char* name;
    Bytes zero, half, minus_full, quarter;
};

const FormatCase formats[] = {
    {"U8", {0x80}, {0xC0}, {0x00}, {0xA0}},
    {"S8", {0x00}, {0x40}, {0x80}, {0x20}},
    {"S16LSB", {0x00, 0x00}, {0x00, 0x40}, {0x00, 0x80}, {0x00, 0x20}},
    {"S16MSB", {0x00, 0x00}, {0x40, 0x00}, {0x80, 0x00}, {0x20, 0x00}},
    {"U16LSB", {0x00, 0x80}, {0x00, 0xC0}, {0x00, 0x00}, {0x00, 0xA0}},
    {"S32LSB", {0, 0, 0, 0}, {0, 0, 0, 0x40}, {0, 0, 0, 0x80}, {0, 0, 0, 0x20}},
    {"S32MSB", {0, 0, 0, 0}, {0x40, 0, 0, 0}, {0x80, 0, 0, 0}, {0x20, 0, 0, 0}},
    {"F32LSB", {0, 0, 0, 0}, {0, 0, 0, 0x3F}, {0, 0, 0x80, 0xBF}, {0, 0, 0x80, 0x3E}},
    {"F32MSB", {0, 0, 0, 0}, {0x3F, 0, 0, 0}, {0xBF, 0x80, 0, 0}, {0x3E, 0x80, 0, 0}},
};

TEST(DiskRecording, TheFirstChannelIsReadInEveryFormatWithAnyChannelCount) {
    for (const FormatCase& c : formats) {
        for (const int channels : {1, 2, 6}) {
            SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(channels) + " channels");
            // Given three frames: silence, half scale up, full scale down in
            // the first channel, a quarter up in each of the others
            std::string bytes;
            for (const Bytes* first : {&c.zero, &c.half, &c.minus_full}) {
                bytes.append(first->begin(), first->end());
                for (int k = 1; k < channels; ++k) bytes.append(c.quarter.begin(), c.quarter.end());
            }
            // When the recording is read by that format
            const StreamFormat format =
                stream_format(" freq 48000 format " + std::string(c.name) + " channels " + std::to_string(channels) +
                              " samples 256");
            // Then the first channel comes back on the 16-bit scale
            EXPECT_EQ(first_channel(bytes, format), (std::vector<double>{0, 16384, -32768}));
        }
    }
}

TEST(DiskRecording, FineSamplesKeepTheirValue) {
    // The smallest 16-bit step, as each wider format writes it
    const StreamFormat s16 = stream_format("freq 48000 format S16LSB channels 1");
    const StreamFormat s32 = stream_format("freq 48000 format S32MSB channels 1");
    const StreamFormat f32 = stream_format("freq 44100 format F32LSB channels 1");
    EXPECT_EQ(first_channel(std::string("\xff\xff\x01\x00", 4), s16), (std::vector<double>{-1, 1}));
    EXPECT_EQ(first_channel(std::string("\x00\x01\x00\x00", 4), s32), (std::vector<double>{1}));
    EXPECT_EQ(first_channel(std::string("\x00\x00\x00\x38", 4), f32), (std::vector<double>{1}));  // 2^-15
    EXPECT_EQ(f32.rate, 44100);
}

TEST(DiskRecording, AnUnreadableFormatOrAPartialFrameIsRefused) {
    // Formats SDL does not deliver, or without their byte order
    for (const char* name : {"", "F8", "U32LSB", "S24LSB", "S16", "F32", "s16lsb", "S16LE", "X16LSB"}) {
        EXPECT_FALSE(sample_format(name).has_value()) << name;
        EXPECT_THROW(stream_format(std::string("freq 48000 format ") + name + " channels 2"), std::runtime_error) << name;
    }
    // A trace line without its rate or channels
    EXPECT_THROW(stream_format("format S16LSB channels 2"), std::runtime_error);
    EXPECT_THROW(stream_format("freq 48000 format S16LSB"), std::runtime_error);
    // Bytes that end inside a frame (4 bytes a frame here)
    const StreamFormat stereo = stream_format("freq 48000 format S16LSB channels 2");
    EXPECT_EQ(first_channel(std::string(8, '\0'), stereo).size(), 2u);
    EXPECT_THROW(first_channel(std::string(6, '\0'), stereo), std::runtime_error);
}

}  // namespace
}  // namespace zelko::e2e
