// The web host. The page's side lives in small JavaScript functions in
// web_host.js: a key listener filling a queue, the canvas, a Web Audio square
// wave, the time of day and the browser's storage. The C++ side drains the
// key queue at each host call, scales what changed in the frame into the
// canvas's own pixels (its box's size in device pixels, so the browser
// neither scales the picture nor redraws more than the changed boxes) at
// most once per display refresh, and yields to the browser (Asyncify) only
// where the shared pacing allows it: an idle menu waits for the next key
// without waking at all.
#include "host/web/web_host.hpp"

#include <emscripten/emscripten.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <span>
#include <system_error>

#include "common/cp437.hpp"
#include "host/logic/pacing.hpp"
#include "host/logic/sharp_scale.hpp"
#include "host/logic/shown_frame.hpp"
#include "host/logic/vga_colour.hpp"

// ---------------------------------------------------------------- the page

// The page's side, in web_host.js (linked with --js-library); what each does
// is told there. zk_wait, zk_open_storage and zk_store give the browser its
// turn before they return (Asyncify).
extern "C" {
void zk_install();
int zk_take_key();
void zk_put_box(const std::uint8_t* ptr, int w, int h, int x, int y, int bw, int bh);
int zk_canvas_size();
int zk_take_resize();
void zk_wait(double ms);
double zk_now_ms();
double zk_time_of_day();
void zk_tone(double hz, double seconds);
double zk_sound_pending();
int zk_open_storage(const char* dir, const char* delivered, const char* names);
int zk_store(const char* dir, const char* names);
void zk_storage_error(char* out, int size);
void zk_show_message(const char* text);
void zk_show_note(const char* text);
void zk_text_wanted(int wanted);
}

namespace zelko::host {

namespace {

constexpr int typed_flag = 0x1000000;

std::string storage_message(const std::string& reason) {
    return "The browser refuses to keep the file (" + reason + ")";
}

// Names as the page's side takes a list of them: one a line.
std::string lines(const std::vector<std::string>& names) {
    std::string out;
    for (const std::string& name : names) out += name + "\n";
    return out;
}

}  // namespace

struct WebHost::Impl final : PacingPlatform {
    Machine* machine = nullptr;
    Pacer pacer{*this};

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
        const bool resized = zk_take_resize() != 0;
        if (resized) redraw = true;
        return take_keys() || resized;
    }

    void service(bool show) override {
        take_keys();
        if (show) present_if_due(false);
    }

    void present_if_due(bool now_anyway) {
        if (machine == nullptr) return;
        const FrameView& f = machine->frame();
        if (!ShownFrame::complete(f)) return;
        if (shown.current(f) && !redraw) {
            pacer.unchanged();
            return;
        }
        if (!now_anyway && !pacer.may_present()) return;
        present(f);
        pacer.presented();
    }

    // What the canvas shows: the frame as last put there, so that only the
    // boxes that changed are scaled and handed over.
    ShownFrame shown;
    SharpScaler scaler;
    bool redraw = false;  // the canvas needs its whole picture again (a new size)
    int canvas_w = 0, canvas_h = 0;  // the canvas's pixels as last sized
    std::vector<std::uint32_t> scaled;  // the canvas's pixels, canvas_w x canvas_h
    // RGBA bytes in memory order, alpha opaque; the colours of the shots.
    static std::array<std::uint32_t, 256> colours(std::span<const std::uint8_t> palette, int entries) {
        return palette_table(
            palette, static_cast<std::size_t>(entries),
            [](std::uint32_t r, std::uint32_t g, std::uint32_t b) { return 0xFF000000u | b << 16 | g << 8 | r; },
            0xFF000000u);
    }

    void present(const FrameView& f) {
        ShownFrame::Changes changes = shown.changes(f, redraw);
        if (changes.none()) return;  // drawn again as it was
        // The canvas's size in device pixels, as the page lays it out; a new
        // size clears the canvas, so the whole picture follows.
        const int packed = zk_canvas_size();
        const int w = std::max(1, packed >> 16), h = std::max(1, packed & 0xFFFF);
        if (w != canvas_w || h != canvas_h) {
            canvas_w = w;
            canvas_h = h;
            ShownFrame::make_whole(f, changes);
        }
        if (!scaler.matches(f.width, f.height, w, h)) {
            scaler.configure(f.width, f.height, w, h);
            ShownFrame::make_whole(f, changes);
        }
        const auto lut = colours(f.palette, f.palette_size);
        scaled.resize(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
        const std::span<const std::uint8_t> pixels =
            f.pixels.first(static_cast<std::size_t>(f.width) * static_cast<std::size_t>(f.height));
        for (const Rect& box : changes.boxes) {
            const Rect out = scaler.output_span(box);
            scaler.render(pixels, lut, out, scaled, static_cast<std::size_t>(w));
            zk_put_box(reinterpret_cast<const std::uint8_t*>(scaled.data()), w, h, out.x, out.y, out.w, out.h);
        }
        shown.record(f, changes);
        redraw = false;
    }

    // The picture as last put on the canvas at the mode's own size, for the
    // page (window.zelko.picture): its width and height, then its RGBA pixels.
    std::vector<std::uint32_t> picture;
    const std::uint32_t* shown_picture() {
        picture.clear();
        if (!shown.any()) return nullptr;
        const auto lut = colours(shown.palette(), static_cast<int>(shown.palette().size() / 3));
        picture.push_back(static_cast<std::uint32_t>(shown.width()));
        picture.push_back(static_cast<std::uint32_t>(shown.height()));
        for (const std::uint8_t index : shown.pixels()) picture.push_back(lut[index]);
        return picture.data();
    }

    std::string fetch_storage_error() {
        char text[512] = {};
        zk_storage_error(text, static_cast<int>(sizeof text));
        return text[0] != 0 ? std::string(text) : std::string("unknown reason");
    }
};

namespace {
WebHost* live = nullptr;  // the page's one host, for zelko_picture
}  // namespace

WebHost::WebHost() : impl_(std::make_unique<Impl>()) {
    live = this;
    zk_install();
}
WebHost::~WebHost() {
    if (live == this) live = nullptr;
}

const std::uint32_t* WebHost::picture() { return impl_->shown_picture(); }

void WebHost::open_storage(const std::string& dir, const std::string& delivered_dir,
                           const std::vector<std::string>& names) {
    namespace fs = std::filesystem;
    const auto nothing_kept = [](const std::string& reason) {
        zk_show_note(("Selaimen tallennustila ei ole käytössä (" + reason + "), joten peli ei säilytä mitään.").c_str());
    };
    dir_ = dir;
    if (zk_open_storage(dir.c_str(), delivered_dir.c_str(), lines(names).c_str()) != 0) {
        // Nothing was loaded: never save over what the storage may still
        // hold. The files live in memory for this visit.
        impl_->storage_failed = true;
        impl_->storage_error = impl_->fetch_storage_error();
        std::fprintf(stderr, "zelko: the browser's storage is not available (%s); nothing will be kept\n",
                     impl_->storage_error.c_str());
        nothing_kept(impl_->storage_error);
    }
    std::error_code ignored;
    fs::create_directories(dir, ignored);
    std::vector<std::string> seeded;
    for (const std::string& name : names) {
        std::error_code error;
        const fs::path target = fs::path(dir) / name;
        if (fs::exists(target, error)) continue;
        if (fs::copy_file(fs::path(delivered_dir) / name, target, error)) seeded.push_back(name);
    }
    // The first visit keeps the delivered files at once, in one go; a
    // storage that refuses them will refuse the game's saves too, each of
    // which then says why.
    if (!seeded.empty() && !impl_->storage_failed && zk_store(dir.c_str(), lines(seeded).c_str()) != 0) {
        nothing_kept(impl_->fetch_storage_error());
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

void WebHost::set_text_probe(std::function<bool()> probe) { text_probe_ = std::move(probe); }

void WebHost::text_wanted(bool wanted) {
    if (wanted == text_wanted_) return;
    text_wanted_ = wanted;
    zk_text_wanted(wanted ? 1 : 0);
}

void WebHost::on_poll(bool key_waiting) {
    if (text_wanted_) text_wanted(false);
    impl_->pacer.poll(key_waiting);
}

void WebHost::on_clock_read(bool unchanged, double next_tick) {
    if (text_wanted_) text_wanted(false);
    impl_->pacer.clock_read(unchanged, next_tick - time_of_day());
}

void WebHost::wait_for_key() {
    text_wanted(text_probe_ && text_probe_());
    impl_->pacer.wait_for_key();
}

void WebHost::queue_tone(double hz, double seconds) {
    impl_->pacer.sound_queued();
    zk_tone(hz, seconds);
}

double WebHost::sound_pending() { return zk_sound_pending(); }

void WebHost::pause(double seconds) { impl_->pacer.pause(seconds); }

std::string WebHost::files_changed(std::string_view name) {
    if (impl_->storage_failed) return storage_message(impl_->storage_error);
    // The one file, by its name in the folder.
    const std::string file(name.substr(name.rfind('/') + 1));
    if (zk_store(dir_.c_str(), (file + "\n").c_str()) != 0) return storage_message(impl_->fetch_storage_error());
    return {};
}

void WebHost::finish(int /*status*/) { impl_->present_if_due(true); }

}  // namespace zelko::host

// For window.zelko.picture(): the picture as last shown (see shown_picture),
// null before the first.
extern "C" EMSCRIPTEN_KEEPALIVE const std::uint32_t* zelko_picture() {
    return zelko::host::live != nullptr ? zelko::host::live->picture() : nullptr;
}
