// A small stand-in for the program and the host it plays on, for the replay
// tests: the program reads the clock, draws, polls, waits on sound and saves
// a file the way the device does, on an 8x4 frame, and keeps a log of every
// answer it got; the host answers from a plan.
#pragma once

#include <cstdint>
#include <deque>
#include <exception>
#include <map>
#include <string>
#include <vector>

#include "common/program_end.hpp"
#include "host/host.hpp"
#include "host/logic/recording_host.hpp"
#include "host/logic/replay_file.hpp"
#include "host/logic/replay_host.hpp"

namespace zelko::host::testing {

struct FakeMachine final : Machine {
    std::vector<std::uint8_t> pixels = std::vector<std::uint8_t>(8 * 4, 0);
    std::vector<std::uint8_t> palette = std::vector<std::uint8_t>(256 * 3, 0);
    std::uint64_t generation = 1;
    std::deque<KeyPress> keys;
    FrameView view;

    const FrameView& frame() override {
        view.mode = 13;
        view.width = 8;
        view.height = 4;
        view.pixels = pixels;
        view.palette = palette;
        view.palette_size = 256;
        view.generation = generation;
        return view;
    }
    void post_key(KeyPress key) override {
        if (keys.size() < 15) keys.push_back(key);
    }
    void draw(int x, int y, std::uint8_t colour) {
        pixels[static_cast<std::size_t>(y * 8 + x)] = colour;
        ++generation;
    }
};

// The host being recorded: a clock that moves on 12.3456789 ms with every
// call (reading it is no call, as with the real hosts), keys posted during
// the calls planned for them, and the run ended inside a call.
struct PlannedHost final : Host {
    Machine* machine = nullptr;
    double now = 43200.0;
    long long calls = 0;
    std::map<long long, KeyPress> keys_at;
    long long end_at = -1;
    std::string files_answer;
    double sound_left = 0;
    int finished = -1;

    void call() {
        ++calls;
        now += 0.0123456789;
        if (calls == end_at) throw ProgramEnd{ExitStatus::normal};
        if (const auto it = keys_at.find(calls); it != keys_at.end()) machine->post_key(it->second);
    }
    void attach(Machine& m) override { machine = &m; }
    double time_of_day() override { return now; }
    void on_poll(bool) override { call(); }
    void on_clock_read(bool, double) override { call(); }
    void wait_for_key() override { call(); }
    void queue_tone(double, double seconds) override {
        call();
        sound_left += seconds;
    }
    double sound_pending() override {
        call();
        return sound_left;
    }
    void pause(double seconds) override {
        call();
        sound_left = sound_left > seconds ? sound_left - seconds : 0;
        now += seconds;
    }
    void sound_note(std::string_view) override { call(); }
    std::string files_changed(std::string_view) override {
        call();
        return files_answer;
    }
    void finish(int status) override { finished = status; }
};

// How the program may go otherwise than it did when recorded.
struct Variant {
    int frames = 12;
    int odd_frame = -1;      // draws another colour in this frame
    int polls_from = -1;         // from this frame on, polls where it read the clock
    int extra_reading = -1;      // reads the clock once more after drawing this frame
};

// What the program saw: each answer and key as text, and how it ended.
struct ProgramLog {
    std::vector<std::string> seen;
    int status = -1;
};

// The program: each frame reads the clock, draws a pixel and polls; frame 4
// plays a tone and waits for it, frame 6 saves a file; a key Esc ends the
// frames early, and at the end it waits for a key.
inline ProgramLog run_program(Host& host, FakeMachine& m, const Variant& v = {}) {
    ProgramLog log;
    host.attach(m);
    try {
        for (int frame = 0; frame < v.frames; ++frame) {
            if (v.polls_from >= 0 && frame >= v.polls_from) {
                for (;;) host.on_poll(!m.keys.empty());
            }
            const double t = host.time_of_day();
            log.seen.push_back("time " + std::to_string(t));
            host.on_clock_read(false, t + 0.05);
            m.draw(frame % 8, frame / 8 % 4, static_cast<std::uint8_t>(frame == v.odd_frame ? 200 : frame + 1));
            if (frame == v.extra_reading) host.time_of_day();
            host.on_poll(!m.keys.empty());
            if (!m.keys.empty()) {
                const KeyPress k = m.keys.front();
                m.keys.pop_front();
                log.seen.push_back("key " + std::to_string(k.ch) + "/" + std::to_string(k.scan));
                if (k.ch == 27) break;
                m.draw(7, 3, k.ch);
            }
            if (frame == 4) {
                host.sound_note("playnotes o3 c32");
                host.queue_tone(523, 0.0625);
                for (double left; (left = host.sound_pending()) > 0;) {
                    log.seen.push_back("sound " + std::to_string(left));
                    host.pause(left);
                }
            }
            if (frame == 6) log.seen.push_back("saved '" + host.files_changed("301.dat") + "'");
        }
        while (m.keys.empty()) host.wait_for_key();
        log.seen.push_back("last key " + std::to_string(m.keys.front().ch));
        log.status = 0;
    } catch (const ProgramEnd& end) {
        log.status = exit_code(end.status);
        log.seen.push_back("ended " + std::to_string(log.status));
    } catch (const std::exception& e) {
        // As the device ends a run on an error that escaped: the fatal status.
        log.status = 1;
        log.seen.push_back(std::string("error ") + e.what());
    }
    host.finish(log.status);
    return log;
}

inline replay::ReplayHeader small_header() {
    replay::ReplayHeader h;
    h.program_version = "2.1";
    h.start_date = 1'800'000'000;
    h.start_time_us = 43'200'000'000;
    h.files = {{"asetus.dat", replay::ReplayHeader::File::Kind::regular, "päällä\r\n 301 \r\n"},
               {"301.dat", replay::ReplayHeader::File::Kind::absent, ""},
               {"501.dat", replay::ReplayHeader::File::Kind::other, ""}};
    return h;
}

// The plan the tests record: Up during the ninth call, 'a' during the
// fifteenth, 'q' for the last key wait.
inline PlannedHost planned() {
    PlannedHost h;
    h.keys_at = {{9, key_up}, {15, KeyPress{'a', 0}}, {80, KeyPress{'q', 0}}};
    return h;
}

// A run recorded on `inner`: what the program saw, the file, the part kept
// at its save with a mark before the record of frame `mark_before` (from
// 0), and how long the run took on the host's clock.
struct Recorded {
    ProgramLog log;
    std::vector<std::uint8_t> bytes, kept;
    double length = 0;
};

inline Recorded record(PlannedHost inner = planned(), const Variant& v = {}, std::size_t mark_before = 3) {
    replay::MemorySink sink;
    Recorded out;
    const double start = inner.now;
    std::vector<std::size_t> frames;
    {
        RecordingHost recorder(inner, small_header(), {&sink}, true);
        recorder.on_frame = [&](int, std::size_t offset) { frames.push_back(offset); };
        recorder.on_files_changed = [&](std::string_view) {
            out.kept = recorder.kept_part(frames.size() > mark_before ? frames[mark_before] : SIZE_MAX, recorder.header());
        };
        FakeMachine m;
        out.log = run_program(recorder, m, v);
    }
    out.bytes = std::move(sink.bytes);
    out.length = inner.now - start;
    return out;
}

// A file played on the program, watched by `watchers`.
struct Played {
    ProgramLog log;
    ReplayHost::Outcome outcome = ReplayHost::Outcome::playing;
    std::string message;
    int status = -1;
    double elapsed = 0;
};

inline Played play(const std::vector<std::uint8_t>& bytes, std::vector<ReplayWatcher*> watchers = {},
                   const Variant& v = {}) {
    const replay::ReplayFile file = replay::parse_replay(bytes);
    ReplayHost host(file, std::move(watchers));
    FakeMachine m;
    Played p;
    p.log = run_program(host, m, v);
    p.outcome = host.outcome();
    p.message = host.message();
    p.status = host.exit_status();
    p.elapsed = host.elapsed();
    return p;
}

}  // namespace zelko::host::testing
