#include "host/sdl/speaker.hpp"

#include <SDL.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <span>
#include <string>
#include <string_view>

#include "host/logic/pacing.hpp"
#include "host/sdl/trace.hpp"

namespace zelko::host {

namespace {

constexpr std::int16_t amplitude = 8000;
// The rate asked for where the device does not say its own.
constexpr int sample_rate = 48000;
// A tone starts when the device next asks for a block: with 256 samples
// (5.3 ms at 48 kHz) within a few milliseconds of being queued. The device
// wakes its thread for every block, but only while it is open: a quiet
// speaker rests.
constexpr int block_samples = 256;
// The shortest lead (see lead_samples_): time enough for the program to
// queue what follows, however short the device's blocks.
constexpr double shortest_lead_s = 0.02;
constexpr double longest_drain_s = 0.25;

double seconds_now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

class DeviceLock {
public:
    explicit DeviceLock(SDL_AudioDeviceID device) : device_(device) { SDL_LockAudioDevice(device_); }
    ~DeviceLock() { SDL_UnlockAudioDevice(device_); }
    DeviceLock(const DeviceLock&) = delete;
    DeviceLock& operator=(const DeviceLock&) = delete;

private:
    SDL_AudioDeviceID device_;
};

// Sound libraries report a missing device at length on standard error
// (ALSA prints a screenful); the player gets one line from us instead.
class QuietStderr {
public:
    QuietStderr() : saved_(dup(STDERR_FILENO)) {
        const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (saved_ >= 0 && null >= 0) dup2(null, STDERR_FILENO);
        if (null >= 0) ::close(null);
    }
    ~QuietStderr() {
        if (saved_ < 0) return;
        dup2(saved_, STDERR_FILENO);
        ::close(saved_);
    }
    QuietStderr(const QuietStderr&) = delete;
    QuietStderr& operator=(const QuietStderr&) = delete;

private:
    int saved_;
};

// The format SDL says the default device plays (SDL_GetDefaultAudioInfo,
// where its driver can tell), or zero where it cannot.
SDL_AudioSpec device_format() {
    SDL_AudioSpec device{};
#if SDL_VERSION_ATLEAST(2, 24, 0)
    char* name = nullptr;
    if (SDL_GetDefaultAudioInfo(&name, &device, 0) != 0) device = SDL_AudioSpec{};
    SDL_free(name);
#endif
    // Only what the wave can be written as (see put_sample).
    const int bits = SDL_AUDIO_BITSIZE(device.format);
    const bool usable = SDL_AUDIO_ISFLOAT(device.format) ? bits == 32 : bits == 8 || bits == 16 || bits == 32;
    if (!usable || device.channels == 0) {
        device.format = 0;
        device.channels = 0;
    }
    return device;
}

// The name of a sample format as SDL 2 spells it: U8, S16LSB, F32LSB ...
std::string format_name(SDL_AudioFormat format) {
    std::string name = SDL_AUDIO_ISFLOAT(format) ? "F" : SDL_AUDIO_ISSIGNED(format) ? "S" : "U";
    name += std::to_string(SDL_AUDIO_BITSIZE(format));
    if (SDL_AUDIO_BITSIZE(format) > 8) name += SDL_AUDIO_ISBIGENDIAN(format) ? "MSB" : "LSB";
    return name;
}

// One sample of the wave, written in `format` at `out`.
void put_sample(std::uint8_t* out, std::int16_t v, SDL_AudioFormat format) {
    const int bytes = SDL_AUDIO_BITSIZE(format) / 8;
    std::uint32_t word = 0;
    if (SDL_AUDIO_ISFLOAT(format)) {
        word = std::bit_cast<std::uint32_t>(static_cast<float>(v) / 32768.0f);
    } else {
        // The 16-bit sample moved to the format's width; unsigned formats
        // centre on half their range.
        const std::int32_t wide = bytes == 1 ? v / 256 : bytes == 2 ? v : v * 65536;
        word = static_cast<std::uint32_t>(wide);
        if (!SDL_AUDIO_ISSIGNED(format)) word ^= 1u << (8 * bytes - 1);
    }
    for (int i = 0; i < bytes; ++i) {
        const int shift = 8 * (SDL_AUDIO_ISBIGENDIAN(format) ? bytes - 1 - i : i);
        out[i] = static_cast<std::uint8_t>(word >> shift);
    }
}

}  // namespace

void Speaker::open() {
    SDL_SetHint(SDL_HINT_AUDIO_DEVICE_APP_NAME, "Zelko");
    std::optional<QuietStderr> quiet(std::in_place);
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        quiet.reset();
        std::fprintf(stderr, "zelko: no audio device (%s), playing without sound\n", SDL_GetError());
        return;
    }
    // The wave is written in the device's own format, so that nothing stands
    // between it and what the device plays. Where SDL does not know that
    // format, a zero format and channel count leave the choice to SDL (its
    // default, which SDL_AUDIO_FORMAT and SDL_AUDIO_CHANNELS set).
    const SDL_AudioSpec device = device_format();
    SDL_AudioSpec want{};
    want.freq = device.freq > 0 ? device.freq : sample_rate;
    want.format = device.format;
    want.channels = device.channels;
    want.samples = block_samples;
    want.callback = &Speaker::render;
    want.userdata = this;
    SDL_AudioSpec have{};
    device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have,
                                  SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_SAMPLES_CHANGE);
    quiet.reset();
    if (device_ == 0) {
        std::fprintf(stderr, "zelko: no audio device (%s), playing without sound\n", SDL_GetError());
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return;
    }
    format_ = have.format;
    channels_ = std::max<int>(1, have.channels);
    frame_bytes_ = channels_ * SDL_AUDIO_BITSIZE(have.format) / 8;
    wave_.emplace(have.freq, amplitude);
    starting_ = false;
    lead_samples_ = std::max<std::int64_t>(2 * static_cast<std::int64_t>(have.samples),
                                           std::llround(shortest_lead_s * have.freq));
    const char* driver = SDL_GetCurrentAudioDriver();
    may_rest_ = driver == nullptr || std::string_view(driver) != "disk";
    sound_over_at_ = std::max(sound_over_at_, seconds_now());
    if (tracing()) {
        const std::string detail = " freq " + std::to_string(have.freq) + " format " + format_name(have.format) +
                                   " channels " + std::to_string(have.channels) + " samples " +
                                   std::to_string(have.samples);
        trace_event("audio device opened", detail.c_str());
    }
    SDL_PauseAudioDevice(device_, 0);
}

void Speaker::close() {
    if (device_ == 0) return;
    SDL_CloseAudioDevice(device_);
    device_ = 0;
}

void Speaker::drain() {
    if (device_ == 0) return;
    // The program counted its last sound as over a lead before the wave's
    // end: wait for the wave to render it all, then the lead's time for the
    // device to play the last blocks.
    const double until = seconds_now() + longest_drain_s;
    while (pending_samples() > 0 && seconds_now() <= until) SDL_Delay(2);
    SDL_Delay(static_cast<Uint32>(1000 * lead_samples_ / wave_->sample_rate()));
}

std::int64_t Speaker::pending_samples() {
    const DeviceLock lock(device_);
    return wave_->pending_samples();
}

void Speaker::queue(double hz, double seconds) {
    if (resting_) {
        resting_ = false;
        open();
    }
    sound_over_at_ = std::max(sound_over_at_, seconds_now()) + std::max(0.0, seconds);
    if (device_ != 0) {
        const DeviceLock lock(device_);
        if (tracing() && wave_->pending_samples() == 0) starting_ = true;
        wave_->queue(hz, seconds);
    } else {
        silent_until_ = std::max(silent_until_, seconds_now()) + std::max(0.0, seconds);
    }
}

double Speaker::pending() {
    if (device_ != 0) {
        return static_cast<double>(std::max<std::int64_t>(0, pending_samples() - lead_samples_)) /
               wave_->sample_rate();
    }
    return std::max(0.0, silent_until_ - seconds_now());
}

double Speaker::seconds_to_rest() {
    if (device_ == 0 || !may_rest_) return forever;
    const double left = sound_over_at_ + rest_after_s - seconds_now();
    if (left > 0) return left;
    if (pending_samples() > 0) return rest_after_s;  // still sounding: look again later
    close();
    resting_ = true;
    if (tracing()) trace_event("audio device rests");
    return forever;
}

// On the device's thread, with its lock held: the wave a piece at a time,
// each sample written to every channel.
void Speaker::render(void* self, std::uint8_t* stream, int len) {
    auto& speaker = *static_cast<Speaker*>(self);
    const int frames = len / speaker.frame_bytes_;
    const auto sample_bytes = static_cast<std::size_t>(speaker.frame_bytes_ / speaker.channels_);
    std::array<std::int16_t, block_samples> piece{};
    for (int done = 0; done < frames;) {
        const int count = std::min<int>(frames - done, static_cast<int>(piece.size()));
        const std::int64_t pending = tracing() ? speaker.wave_->pending_samples() : 0;
        speaker.wave_->render({piece.data(), static_cast<std::size_t>(count)});
        if (speaker.starting_) speaker.trace_start({piece.data(), static_cast<std::size_t>(count)}, done);
        // The moment the queue's last sample (a rest's, as a rule) has
        // entered the stream: all that was queued is in it.
        if (pending > 0 && speaker.wave_->pending_samples() == 0) {
            trace_event("sound ends", "", static_cast<double>(done + pending) / speaker.wave_->sample_rate());
        }
        for (int i = 0; i < count; ++i) {
            std::uint8_t* frame = stream + static_cast<std::ptrdiff_t>(done + i) * speaker.frame_bytes_;
            put_sample(frame, piece[static_cast<std::size_t>(i)], speaker.format_);
            for (int c = 1; c < speaker.channels_; ++c) {
                std::memcpy(frame + static_cast<std::size_t>(c) * sample_bytes, frame, sample_bytes);
            }
        }
        done += count;
    }
}

// The moment the first sample of a sound after silence enters the stream:
// the block's, plus the sample's place in it (`before` samples ahead of
// these in the block).
void Speaker::trace_start(std::span<const std::int16_t> samples, int before) {
    const auto first = std::find_if(samples.begin(), samples.end(), [](std::int16_t s) { return s != 0; });
    if (first == samples.end()) return;
    starting_ = false;
    trace_event("sound starts", "", static_cast<double>(before + (first - samples.begin())) / wave_->sample_rate());
}

}  // namespace zelko::host
