// The web host. The page's side lives in the small JavaScript functions
// below: a key listener filling a queue, the canvas, a Web Audio square wave,
// the time of day and IndexedDB through emscripten's IDBFS. The C++ side
// drains the key queue at each host call, converts what changed in the frame
// through the palette into the canvas's pixels at most once per display
// refresh, and yields to the browser (Asyncify) only where the shared pacing
// allows it: an idle menu waits for the next key without waking at all.
#include "host/web/web_host.hpp"

#include <emscripten.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <span>
#include <system_error>

#include "common/cp437.hpp"
#include "host/logic/pacing.hpp"
#include "host/logic/shown_frame.hpp"
#include "host/logic/vga_colour.hpp"

// ---------------------------------------------------------------- the page

// A key as the queue holds it: an ordinary or extended key as ch | scan << 8,
// or a typed character as its Unicode code point with bit 24 set.
// Keys with Ctrl, Alt or Meta (AltGr excepted) and keys the game has no use
// for are left to the browser (F5, Ctrl+R, F12 ...); the ones taken here are
// kept from the page (no scrolling on the arrows or the space bar).
EM_JS(void, zk_install, (), {
    if (Module.zk) return;
    const zk = Module.zk = {
        keys: [], wake: null, presents: 0,
        ctx: null, audioTried: false, napping: false, waking: null, napTimer: 0,
        osc: null, gain: null, queueEnd: 0, level: 0, silentUntil: 0,
        storageError: ""
    };
    zk.canvas = Module.canvas || document.getElementById("screen");
    zk.g = zk.canvas.getContext("2d", {alpha: false});
    zk.message = document.getElementById("message");
    const named = {
        Enter: [13, 0x1C], Escape: [27, 0x01], Backspace: [8, 0x0E],
        ArrowUp: [0, 0x48], ArrowDown: [0, 0x50], ArrowLeft: [0, 0x4B], ArrowRight: [0, 0x4D]
    };
    zk.startAudio = () => {
        if (zk.audioTried) {
            if (zk.ctx && zk.ctx.state === "suspended" && !zk.napping) zk.ctx.resume().catch(() => {});
            return;
        }
        zk.audioTried = true;
        try {
            const Context = window.AudioContext || window.webkitAudioContext;
            if (Context) zk.ctx = new Context();
        } catch (e) {
            zk.ctx = null;
        }
        if (zk.ctx) zk.napLater();
    };
    // A running audio context costs CPU even in silence: it is suspended two
    // seconds after the last sound, and woken by the next.
    zk.audible = () => zk.ctx && (zk.ctx.state === "running" || zk.waking);
    zk.napLater = () => {
        clearTimeout(zk.napTimer);
        const left = Math.max(0, zk.queueEnd - zk.ctx.currentTime);
        zk.napTimer = setTimeout(() => {
            if (zk.ctx.currentTime < zk.queueEnd) return zk.napLater();
            zk.napping = true;
            zk.ctx.suspend().catch(() => {});
        }, 1000 * left + 2000);
    };
    zk.wakeAudio = () => {
        if (!zk.napping) return;
        zk.napping = false;
        zk.waking = zk.ctx.resume().catch(() => {}).then(() => { zk.waking = null; });
    };
    window.addEventListener("keydown", e => {
        if (e.isComposing) return;
        const bare = !e.ctrlKey && !e.metaKey && !e.altKey;
        const altgr = e.getModifierState && e.getModifierState("AltGraph");
        let key = -1;
        const k = named[e.key];
        if (k) {
            if (bare) key = k[0] | (k[1] << 8);
        } else if ((bare || altgr) && [...e.key].length === 1) {
            key = 0x1000000 | e.key.codePointAt(0);
        }
        if (key < 0) return;
        e.preventDefault();
        zk.startAudio();
        zk.keys.push(key);
        if (zk.wake) zk.wake();
    });
});

EM_JS(int, zk_take_key, (), {
    const zk = Module.zk;
    return zk.keys.length > 0 ? zk.keys.shift() : -1;
});

// Puts the box (x, y, bw, bh) of the w x h RGBA pixels at `ptr` on the
// canvas.
EM_JS(void, zk_put_box, (const std::uint8_t* ptr, int w, int h, int x, int y, int bw, int bh), {
    const zk = Module.zk;
    if (zk.canvas.width !== w || zk.canvas.height !== h) {
        zk.canvas.width = w;
        zk.canvas.height = h;
    }
    const image = new ImageData(new Uint8ClampedArray(HEAPU8.buffer, ptr, w * h * 4), w, h);
    zk.g.putImageData(image, 0, 0, x, y, bw, bh);
});

EM_JS(void, zk_presented, (), { Module.zk.presents++; });

// Gives control to the browser for up to `ms` milliseconds (no limit when
// negative); a key ends the wait at once.
EM_JS(void, zk_wait, (double ms), {
    const zk = Module.zk;
    Asyncify.handleSleep(wakeUp => {
        let done = false;
        let timer = 0;
        const finish = () => {
            if (done) return;
            done = true;
            clearTimeout(timer);
            zk.wake = null;
            wakeUp();
        };
        zk.wake = finish;
        if (ms >= 0) timer = setTimeout(finish, ms);
    });
});

EM_JS(double, zk_now_ms, (), { return performance.now(); });

// Seconds since local midnight.
EM_JS(double, zk_time_of_day, (), {
    const now = Date.now();
    const d = new Date(now);
    return d.getHours() * 3600 + d.getMinutes() * 60 + d.getSeconds() + (now % 1000) / 1000;
});

// The speaker: one square-wave oscillator per unbroken run of queued sound,
// its pitch changed on the audio clock from note to note (the phase runs on,
// so notes join without a jump), its level ramped over 2 ms where sound
// starts or stops (no clicks), and stopped once the run is over. Without a
// running audio context the queue keeps its time on the page's clock.
EM_JS(void, zk_tone, (double hz, double seconds), {
    const zk = Module.zk;
    const ctx = zk.ctx;
    const length = Math.max(0, seconds);
    if (ctx) zk.wakeAudio();
    if (!zk.audible()) {
        zk.silentUntil = Math.max(zk.silentUntil, performance.now() / 1000) + length;
        return;
    }
    const level = 0.25;
    const ramp = 0.002;
    const now = ctx.currentTime;
    let start = zk.queueEnd;
    if (!zk.osc || start < now + 0.005) {
        start = now + 0.02;
        zk.osc = ctx.createOscillator();
        zk.osc.type = "square";
        zk.gain = ctx.createGain();
        zk.gain.gain.setValueAtTime(0, 0);
        zk.osc.connect(zk.gain).connect(ctx.destination);
        zk.osc.start(start);
        zk.level = 0;
    }
    const g = zk.gain.gain;
    // Drop the fade-out that ended the run so far; this sound continues it.
    g.cancelScheduledValues(start);
    g.setValueAtTime(zk.level, start);
    const target = hz > 0 ? level : 0;
    if (hz > 0) zk.osc.frequency.setValueAtTime(hz, start);
    if (target !== zk.level) g.linearRampToValueAtTime(target, start + ramp);
    zk.level = target;
    const end = start + length;
    zk.queueEnd = end;
    g.setValueAtTime(target, Math.max(end, start + ramp));
    g.linearRampToValueAtTime(0, Math.max(end, start + ramp) + ramp);
    zk.osc.stop(Math.max(end, start + ramp) + 2 * ramp);
    zk.napLater();
});

// Seconds until the queued sound has played out. A sound counts as over a
// moment early, so that the next one queued joins it without a gap.
EM_JS(double, zk_sound_pending, (), {
    const zk = Module.zk;
    const silent = zk.silentUntil - performance.now() / 1000;
    const audible = zk.audible() ? zk.queueEnd - zk.ctx.currentTime - 0.02 : 0;
    return Math.max(0, silent, audible);
});

// IndexedDB through IDBFS: `zk.storage(start, wakeUp)` runs start(finish)
// and wakes the program with 0 once finish() comes without an error, else
// with 1 and the reason kept. A storage that does not answer within ten
// seconds counts as refused.
EM_JS(int, zk_mount, (const char* dir), {
    const zk = Module.zk;
    const path = UTF8ToString(dir);
    if (!zk.storage) {
        zk.storage = (start, wakeUp) => {
            let done = false;
            const finish = err => {
                if (done) return;
                done = true;
                if (err) zk.storageError = (err && (err.message || err.name)) || String(err);
                wakeUp(err ? 1 : 0);
            };
            setTimeout(() => finish(new Error("the browser's storage does not answer")), 10000);
            try {
                start(finish);
            } catch (e) {
                finish(e);
            }
        };
    }
    return Asyncify.handleSleep(wakeUp => zk.storage(finish => {
        FS.mkdir(path);
        FS.mount(IDBFS, {}, path);
        FS.syncfs(true, finish);
    }, wakeUp));
});

EM_JS(int, zk_sync, (), {
    return Asyncify.handleSleep(wakeUp => Module.zk.storage(finish => FS.syncfs(false, finish), wakeUp));
});

EM_JS(void, zk_storage_error, (char* out, int size), { stringToUTF8(Module.zk.storageError, out, size); });

// A line of text under the picture (empty: none).
EM_JS(void, zk_show_message, (const char* text), {
    const zk = Module.zk;
    const s = UTF8ToString(text);
    if (!zk.message) return;
    zk.message.textContent = s;
    zk.message.hidden = s.length === 0;
});

namespace zelko::host {

namespace {

constexpr int typed_flag = 0x1000000;

std::string storage_message(const std::string& reason) {
    return "The browser refuses to keep the file (" + reason + ")";
}

}  // namespace

struct WebHost::Impl final : PacingPlatform {
    Machine* machine = nullptr;
    Pacer pacer{*this};

    std::vector<std::uint32_t> rgba;  // the canvas's pixels, converted box by box

    bool storage_failed = false;
    std::string storage_error;

    // Hands what the page's queue holds to the machine; true when any key came.
    bool take_keys() {
        bool any = false;
        for (int k = zk_take_key(); k >= 0; k = zk_take_key()) {
            KeyPress key;
            if ((k & typed_flag) != 0) {
                const auto byte = cp437::from_unicode(static_cast<char32_t>(k & 0xFFFFFF));
                if (!byte || *byte < 32 || *byte == 127) continue;
                key = KeyPress{*byte, 0};
            } else {
                key = KeyPress{static_cast<std::uint8_t>(k & 0xFF), static_cast<std::uint8_t>((k >> 8) & 0xFF)};
            }
            if (machine != nullptr) machine->post_key(key);
            pacer.key_arrived();
            any = true;
        }
        return any;
    }

    double now() override { return zk_now_ms() / 1000.0; }

    bool wait_events(double seconds) override {
        if (take_keys()) return true;
        // The browser's timers may fire a fraction of a millisecond early;
        // a wait that short is not worth a turn.
        if (seconds < 0.001) return false;
        zk_wait(seconds == forever ? -1.0 : seconds * 1000.0);
        return take_keys();
    }

    void service(bool show) override {
        take_keys();
        if (show) present_if_due(false);
    }

    void present_if_due(bool now_anyway) {
        if (machine == nullptr) return;
        const FrameView& f = machine->frame();
        if (!ShownFrame::complete(f)) return;
        if (shown.current(f)) {
            pacer.unchanged();
            return;
        }
        if (!now_anyway && !pacer.may_present()) return;
        present(f);
        pacer.presented();
    }

    // What the canvas shows: the frame as last put there, so that only the
    // boxes that changed are converted and handed over.
    ShownFrame shown;

    void present(const FrameView& f) {
        const ShownFrame::Changes changes = shown.changes(f);
        if (changes.none()) return;  // drawn again as it was
        // RGBA bytes in memory order, alpha opaque; the colours of the shots.
        const auto lut = palette_table(
            f.palette, static_cast<std::size_t>(f.palette_size),
            [](std::uint32_t r, std::uint32_t g, std::uint32_t b) { return 0xFF000000u | b << 16 | g << 8 | r; },
            0xFF000000u);
        rgba.resize(static_cast<std::size_t>(f.width) * static_cast<std::size_t>(f.height));
        const auto width = static_cast<std::size_t>(f.width);
        for (const Rect& b : changes.boxes) {
            for (int y = b.y; y < b.y + b.h; ++y) {
                const std::size_t row = static_cast<std::size_t>(y) * width;
                for (std::size_t x = static_cast<std::size_t>(b.x); x < static_cast<std::size_t>(b.x + b.w); ++x) {
                    rgba[row + x] = lut[f.pixels[row + x]];
                }
            }
            zk_put_box(reinterpret_cast<const std::uint8_t*>(rgba.data()), f.width, f.height, b.x, b.y, b.w, b.h);
        }
        zk_presented();
        shown.record(f, changes);
    }

    std::string fetch_storage_error() {
        char text[512] = {};
        zk_storage_error(text, static_cast<int>(sizeof text));
        return text[0] != 0 ? std::string(text) : std::string("unknown reason");
    }
};

WebHost::WebHost() : impl_(std::make_unique<Impl>()) { zk_install(); }
WebHost::~WebHost() = default;

void WebHost::open_storage(const std::string& dir, const std::string& delivered_dir,
                           const std::vector<std::string>& names) {
    namespace fs = std::filesystem;
    if (zk_mount(dir.c_str()) != 0) {
        // Nothing was loaded: never save over what the storage may still
        // hold. The files live in memory for this visit.
        impl_->storage_failed = true;
        impl_->storage_error = impl_->fetch_storage_error();
        std::fprintf(stderr, "zelko: the browser's storage is not available (%s); nothing will be kept\n",
                     impl_->storage_error.c_str());
        std::error_code ignored;
        fs::create_directories(dir, ignored);
    }
    bool seeded = false;
    for (const std::string& name : names) {
        std::error_code error;
        const fs::path target = fs::path(dir) / name;
        if (fs::exists(target, error)) continue;
        if (fs::copy_file(fs::path(delivered_dir) / name, target, error)) seeded = true;
    }
    if (seeded && !impl_->storage_failed && zk_sync() != 0) {
        impl_->storage_failed = true;
        impl_->storage_error = impl_->fetch_storage_error();
    }
}

void WebHost::offer_restart(int /*status*/) {
    zk_show_message("Paina jotain näppäintä, niin Zelko alkaa alusta.");
    while (zk_take_key() >= 0) {}
    while (zk_take_key() < 0) zk_wait(-1.0);
    while (zk_take_key() >= 0) {}
    zk_show_message("");
}

void WebHost::show_failure(const std::string& message) { zk_show_message(message.c_str()); }

void WebHost::attach(Machine& machine) {
    impl_->machine = &machine;
    impl_->shown.forget();
}

double WebHost::time_of_day() { return zk_time_of_day(); }

void WebHost::on_poll(bool key_waiting) { impl_->pacer.poll(key_waiting); }

void WebHost::on_clock_read(bool unchanged, double next_tick) {
    impl_->pacer.clock_read(unchanged, next_tick - time_of_day());
}

void WebHost::wait_for_key() { impl_->pacer.wait_for_key(); }

void WebHost::queue_tone(double hz, double seconds) {
    impl_->pacer.sound_queued();
    zk_tone(hz, seconds);
}

double WebHost::sound_pending() { return zk_sound_pending(); }

void WebHost::pause(double seconds) { impl_->pacer.pause(seconds); }

std::string WebHost::files_changed(std::string_view /*name*/) {
    if (impl_->storage_failed) return storage_message(impl_->storage_error);
    if (zk_sync() != 0) {
        impl_->storage_failed = true;
        impl_->storage_error = impl_->fetch_storage_error();
        return storage_message(impl_->storage_error);
    }
    return {};
}

void WebHost::finish(int /*status*/) { impl_->present_if_due(true); }

}  // namespace zelko::host
