#include "host/sdl/speaker.hpp"

#include <SDL.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <span>
#include <string_view>

#include "host/logic/pacing.hpp"
#include "host/sdl/trace.hpp"

namespace zelko::host {

namespace {

constexpr std::int16_t amplitude = 8000;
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

}  // namespace

void Speaker::open() {
    SDL_SetHint(SDL_HINT_AUDIO_DEVICE_APP_NAME, "Zelko");
    std::optional<QuietStderr> quiet(std::in_place);
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        quiet.reset();
        std::fprintf(stderr, "zelko: no audio device (%s), playing without sound\n", SDL_GetError());
        return;
    }
    SDL_AudioSpec want{};
    want.freq = sample_rate;
    want.format = AUDIO_S16SYS;
    want.channels = 1;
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
    wave_.emplace(have.freq, amplitude);
    starting_ = false;
    lead_samples_ = std::max<std::int64_t>(2 * static_cast<std::int64_t>(have.samples),
                                           std::llround(shortest_lead_s * have.freq));
    const char* driver = SDL_GetCurrentAudioDriver();
    may_rest_ = driver == nullptr || std::string_view(driver) != "disk";
    sound_over_at_ = std::max(sound_over_at_, seconds_now());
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
    return forever;
}

// On the device's thread, with its lock held.
void Speaker::render(void* self, std::uint8_t* stream, int len) {
    auto& speaker = *static_cast<Speaker*>(self);
    const int count = len / 2;
    auto* samples = reinterpret_cast<std::int16_t*>(stream);
    speaker.wave_->render({samples, static_cast<std::size_t>(count)});
    if (speaker.starting_) speaker.trace_start(samples, count);
}

// The moment the first sample of a sound after silence enters the stream:
// the block's, plus the sample's place in it.
void Speaker::trace_start(const std::int16_t* samples, int count) {
    const std::span<const std::int16_t> block(samples, static_cast<std::size_t>(count));
    const auto first = std::find_if(block.begin(), block.end(), [](std::int16_t s) { return s != 0; });
    if (first == block.end()) return;
    starting_ = false;
    trace_event("sound starts", "", static_cast<double>(first - block.begin()) / wave_->sample_rate());
}

}  // namespace zelko::host
