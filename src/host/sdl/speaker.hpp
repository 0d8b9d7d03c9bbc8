// The window's speaker: the square wave (square_wave.hpp) played through
// SDL's audio device. The device renders the wave on its own thread, a block
// at a time, as it wants more; everything else here runs on the program's
// thread and takes the device's lock to touch the wave.
//
// Without a device the speaker is silent but keeps the sound's pace by the
// wall clock. After a long quiet spell the device rests (it is closed: an
// open device wakes its thread for every block, even in silence) and the
// next sound opens it again.
//
// The wave is written in the device's own sample format, on every channel.
// Traced (trace.hpp): each opening of the device with its format, each
// rest, and the moments the first sample of a sound after silence and the
// last sample queued enter the stream.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "host/logic/square_wave.hpp"

namespace zelko::host {

class Speaker {
public:
    Speaker() = default;
    ~Speaker() { close(); }
    Speaker(const Speaker&) = delete;
    Speaker& operator=(const Speaker&) = delete;

    // Opens the default audio device, or says on standard error (one line)
    // that the run plays without sound. Needs SDL initialised; close() must
    // come before SDL_Quit.
    void open();
    // Closes the device at once; what is still queued is not heard.
    void close();
    // A program that ends by itself may end on a note: lets what is queued
    // sound out (a quarter of a second at most), then closes the device.
    void drain();

    // Queues a tone (hz 0: silence) behind what is queued, waking a resting
    // device.
    void queue(double hz, double seconds);
    // Seconds until the sound queued so far counts as over (see lead_samples_).
    double pending();
    // Seconds until the device may rest, `forever` when it may not; when the
    // quiet spell is over, rests it now.
    double seconds_to_rest();

private:
    static void render(void* self, std::uint8_t* stream, int len);
    std::int64_t pending_samples();
    void trace_start(std::span<const std::int16_t> samples, int before);

    std::uint32_t device_ = 0;  // SDL's audio device, 0 for none
    // The device's sample format (SDL's), its channels and the bytes of a
    // frame (a sample for each channel).
    std::uint16_t format_ = 0;
    int channels_ = 1;
    int frame_bytes_ = 2;
    // With a device the wave is the truth of what is still to play; without
    // one a wall-clock end time keeps the same pace.
    std::optional<SquareWave> wave_;
    double silent_until_ = 0;
    // A sound counts as over this many samples before the wave has rendered
    // its last one: the device plays what it renders a block or two later,
    // so the rest is as good as heard, and a note or tone that follows is
    // queued in time to join without a gap, even when the program is held up
    // for a moment.
    std::int64_t lead_samples_ = 0;

    static constexpr double rest_after_s = 5;
    bool resting_ = false;
    // SDL's disk driver (the recording the tests read) never rests: opening
    // it anew restarts its file.
    bool may_rest_ = false;
    double sound_over_at_ = 0;  // steady seconds when the last sound queued ends

    // Traced: a sound queued after silence, its first sample not yet rendered.
    bool starting_ = false;
};

}  // namespace zelko::host
