// The web host. The page's side lives in small JavaScript functions in
// web_host.js: a key listener filling a queue, the canvas, a Web Audio square
// wave, the time of day and IndexedDB through emscripten's IDBFS. The C++
// side drains the key queue at each host call, converts what changed in the
// frame through the palette into the canvas's pixels at most once per display
// refresh, and yields to the browser (Asyncify) only where the shared pacing
// allows it: an idle menu waits for the next key without waking at all.
#include "host/web/web_host.hpp"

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

// The page's side, in web_host.js (linked with --js-library); what each does
// is told there. zk_wait, zk_mount and zk_sync give the browser its turn
// before they return (Asyncify).
extern "C" {
void zk_install();
int zk_take_key();
void zk_put_box(const std::uint8_t* ptr, int w, int h, int x, int y, int bw, int bh);
void zk_presented();
void zk_wait(double ms);
double zk_now_ms();
double zk_time_of_day();
void zk_tone(double hz, double seconds);
double zk_sound_pending();
int zk_mount(const char* dir);
int zk_sync();
void zk_storage_error(char* out, int size);
void zk_show_message(const char* text);
}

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
