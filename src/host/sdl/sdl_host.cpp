// The SDL host: the SDL calls behind the host's operations. When to wait and
// when to show a change is the pacer's to say (pacing.hpp); this file carries
// it out: it waits on SDL's event queue, takes in keys and window events, and
// redraws the window only where the frame changed, scaling the picture itself
// (sharp: whole multiples, then smooth) into the window's pixels. The
// speaker beside it plays the sound (speaker.hpp).
#include "host/sdl/sdl_host.hpp"

#include <SDL.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <csignal>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "common/program_end.hpp"
#include "host/logic/pacing.hpp"
#include "host/logic/png.hpp"
#include "host/logic/screenshot.hpp"
#include "host/logic/sharp_scale.hpp"
#include "host/logic/shown_frame.hpp"
#include "host/logic/text_keys.hpp"
#include "host/logic/vga_colour.hpp"
#include "host/sdl/speaker.hpp"
#include "host/sdl/trace.hpp"

// Last: on X11 it brings in Xlib, whose event-type macros (KeyPress ...)
// would clash with the names above.
#include <SDL_syswm.h>
#undef KeyPress

namespace zelko::host {

namespace {

using Clock = std::chrono::steady_clock;

double seconds_now() { return std::chrono::duration<double>(Clock::now().time_since_epoch()).count(); }

// A hang-up ends the game like a closed window. SDL turns SIGINT and SIGTERM
// into a quit event (and wakes any wait for events with it); a hang-up is
// passed on as SIGTERM to reach the same path.
void on_hangup(int) { std::raise(SIGTERM); }

void end_on_hangup() {
    struct sigaction term{};
    if (sigaction(SIGTERM, nullptr, &term) != 0) return;
    // Only when SDL handles SIGTERM; else the hang-up keeps its default.
    if ((term.sa_flags & SA_SIGINFO) == 0 && (term.sa_handler == SIG_DFL || term.sa_handler == SIG_IGN)) return;
    struct sigaction hangup{};
    hangup.sa_handler = on_hangup;
    sigemptyset(&hangup.sa_mask);
    hangup.sa_flags = 0;  // no restart: a wait in progress is interrupted
    sigaction(SIGHUP, &hangup, nullptr);
}

// Video drivers that draw nowhere a player can see.
bool invisible_driver(const char* name) {
    if (name == nullptr) return true;
    for (const char* bad : {"offscreen", "dummy", "evdev"}) {
        if (SDL_strcasecmp(name, bad) == 0) return true;
    }
    return false;
}

// What the libraries write to standard error while SDL looks for a display
// is caught and passed on, less the Wayland client library's complaint that
// XDG_RUNTIME_DIR is unset or invalid: without it there is no Wayland
// display to find, which the game itself says in its own words.
class LibraryNoise {
public:
    LibraryNoise() {
        std::fflush(stderr);
        caught_ = memfd_create("zelko-display-check", MFD_CLOEXEC);
        if (caught_ < 0) return;
        saved_ = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
        if (saved_ < 0 || dup2(caught_, STDERR_FILENO) < 0) {
            if (saved_ >= 0) close(saved_);
            close(caught_);
            caught_ = -1;
        }
    }
    ~LibraryNoise() {
        if (caught_ < 0) return;
        std::fflush(stderr);
        dup2(saved_, STDERR_FILENO);
        close(saved_);
        std::string text;
        char buffer[4096];
        for (off_t at = 0;;) {
            const ssize_t got = pread(caught_, buffer, sizeof buffer, at);
            if (got <= 0) break;
            text.append(buffer, static_cast<std::size_t>(got));
            at += got;
        }
        close(caught_);
        std::string passed;
        for (std::size_t from = 0; from < text.size();) {
            const std::size_t end = std::min(text.find('\n', from), text.size() - 1) + 1;
            const std::string_view line(text.data() + from, end - from);
            if (line.find("XDG_RUNTIME_DIR is invalid or not set") == std::string_view::npos) passed += line;
            from = end;
        }
        if (!passed.empty()) std::fwrite(passed.data(), 1, passed.size(), stderr);
    }
    LibraryNoise(const LibraryNoise&) = delete;
    LibraryNoise& operator=(const LibraryNoise&) = delete;

private:
    int caught_ = -1;
    int saved_ = -1;
};

bool init_video() {
    const LibraryNoise noise;
    return SDL_Init(SDL_INIT_VIDEO) == 0;
}

// SDL's video on a display a player can see; NoDisplay otherwise.
void start_video() {
    if (!init_video()) {
        std::fprintf(stderr, "zelko: SDL: %s\n", SDL_GetError());
        throw NoDisplay("no display available (is DISPLAY or WAYLAND_DISPLAY set?)");
    }
    if (invisible_driver(SDL_GetCurrentVideoDriver())) {
        SDL_Quit();
        throw NoDisplay("no display available (is DISPLAY or WAYLAND_DISPLAY set?)");
    }
}

std::optional<KeyPress> key_for(SDL_Keycode sym, Uint16 mod) {
    switch (sym) {
    case SDLK_RETURN:
    case SDLK_KP_ENTER: return key_enter;
    case SDLK_ESCAPE: return key_esc;
    case SDLK_BACKSPACE: return key_backspace;
    case SDLK_UP: return key_up;
    case SDLK_DOWN: return key_down;
    case SDLK_LEFT: return key_left;
    case SDLK_RIGHT: return key_right;
    default: break;
    }
    // With Num Lock off the keypad's 8, 2, 4 and 6 are arrows, as on the PC.
    if ((mod & KMOD_NUM) == 0) {
        switch (sym) {
        case SDLK_KP_8: return key_up;
        case SDLK_KP_2: return key_down;
        case SDLK_KP_4: return key_left;
        case SDLK_KP_6: return key_right;
        default: break;
        }
    }
    return std::nullopt;
}

// Alt+Enter: the fullscreen switch, which the program never sees.
bool fullscreen_switch(const SDL_Keysym& key) {
    return (key.sym == SDLK_RETURN || key.sym == SDLK_KP_ENTER) && (key.mod & KMOD_ALT) != 0;
}

}  // namespace

struct SdlHost::Impl final : PacingPlatform {
    Machine* machine = nullptr;
    SDL_Window* window = nullptr;
    Pacer pacer{*this};
    SharpScaler scaler;
    SDL_Surface* staging = nullptr;  // 32-bit drawing area when the window's own format is not

    // What the window shows now: the frame as last drawn, to redraw only
    // what changed and to skip presents that would change nothing.
    ShownFrame shown;

    bool redraw = false;  // the window needs its whole picture again (exposed, resized)
    int window_w = 0, window_h = 0;  // the window's size as the window system has it

    bool quit = false;

    // The title, and until when (steady seconds, 0: no such time) a saved
    // picture's path stands in its place.
    std::string title = "Zelko";
    double title_until = 0;
    std::function<std::filesystem::path()> screenshot_folder;

    // Its device rests only from a long wait (the menus), never amid the
    // game's short ones (see wait_events).
    Speaker speaker;

    // Local time: the offset from UTC, looked up again every minute.
    long utc_offset = 0;
    std::time_t offset_until = 0;

    // Traced (trace.hpp): every present, every key that arrives, every poll
    // that takes a key and every wait for a key; the speaker traces the
    // start of every sound after silence.
    bool trace = tracing();
    int presents = 0;

    explicit Impl(const std::string& app_id);
    ~Impl();

    double now() override { return seconds_now(); }
    bool wait_events(double seconds) override;
    void service(bool show) override;
    void handle(const SDL_Event& e);
    void post(KeyPress key);
    void toggle_fullscreen();
    void save_screenshot();
    void restore_title_when_due();
    void show_now();
    void update_refresh();
    void present_if_due();
    void present(const FrameView& f);
    void update_window_size();
};

// SDL takes a fullscreen window to be the display's size as soon as it has
// asked for it; without a window manager nobody grants that and the window
// keeps its size. So on X11 the size is asked of the X server itself.
void SdlHost::Impl::update_window_size() {
    SDL_GetWindowSizeInPixels(window, &window_w, &window_h);
#if defined(SDL_VIDEO_DRIVER_X11) && defined(ZELKO_HAVE_X11)
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) == SDL_TRUE && info.subsystem == SDL_SYSWM_X11) {
        XWindowAttributes attributes{};
        if (XGetWindowAttributes(info.info.x11.display, info.info.x11.window, &attributes) != 0) {
            window_w = attributes.width;
            window_h = attributes.height;
        }
    }
#endif
}

SdlHost::Impl::Impl(const std::string& app_id) {
    // SDL 2 takes the window's class (X11's WM_CLASS, Wayland's app id) from
    // the environment when its video starts; one the player set wins.
    if (!app_id.empty()) {
        setenv("SDL_VIDEO_X11_WMCLASS", app_id.c_str(), 0);
        setenv("SDL_VIDEO_WAYLAND_WMCLASS", app_id.c_str(), 0);
    }
    SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
    // Where SDL shows the window's pixels through a renderer (Wayland), a
    // present must not block until the display's next refresh: the program
    // is in the middle of a busy loop then. The pace is kept here instead.
    SDL_SetHint(SDL_HINT_RENDER_VSYNC, "0");
    start_video();

    SDL_Rect usable{0, 0, 0, 0};
    if (SDL_GetDisplayUsableBounds(0, &usable) != 0) usable = {0, 0, 0, 0};
    const Rect size = initial_window(usable.w, usable.h);
    // The picture is scaled here and handed to the window as pixels. On X11
    // that goes straight to the server (shared memory); left to itself SDL
    // would route it through OpenGL, which without a graphics card is a
    // software rasteriser costing far more than the copy.
    if (SDL_strcmp(SDL_GetCurrentVideoDriver(), "x11") == 0) SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    window = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, size.w, size.h,
                              SDL_WINDOW_RESIZABLE);
    if (window == nullptr) {
        std::string why = SDL_GetError();
        SDL_Quit();
        throw std::runtime_error("cannot open a window: " + why);
    }
    SDL_SetWindowMinimumSize(window, 320, 240);
    update_refresh();
    // The game has no use for the mouse: no pointer over its window.
    SDL_ShowCursor(SDL_DISABLE);
    end_on_hangup();

    // Black at once, before the program has drawn anything.
    if (SDL_Surface* surface = SDL_GetWindowSurface(window)) {
        SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
        SDL_UpdateWindowSurface(window);
    }

    SDL_StartTextInput();
    speaker.open();
}

SdlHost::Impl::~Impl() {
    speaker.close();
    if (staging != nullptr) SDL_FreeSurface(staging);
    if (window != nullptr) SDL_DestroyWindow(window);
    SDL_Quit();
}

bool SdlHost::Impl::wait_events(double seconds) {
    SDL_Event e;
    // A long wait ends in time to let the audio device rest.
    if (seconds > 0.5) seconds = std::min(seconds, speaker.seconds_to_rest());
    // And in time to put the title back.
    if (title_until > 0) seconds = std::min(seconds, std::max(0.0, title_until - now()));
    if (seconds == forever) {
        if (SDL_WaitEvent(&e) == 0) return false;
        handle(e);
        return true;
    }
    if (seconds >= 0.002) {
        // Whole milliseconds, rounded down: wake early rather than late.
        const int ms = static_cast<int>((seconds - 0.001) * 1000.0);
        if (SDL_WaitEventTimeout(&e, std::max(ms, 1)) == 0) return false;
        handle(e);
        return true;
    }
    if (seconds > 0) std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    return false;
}

// Every host call starts here: take in what the window system sent, end the
// run if the window was closed, and show the frame when it is time.
void SdlHost::Impl::service(bool show) {
    restore_title_when_due();
    SDL_Event e;
    while (SDL_PollEvent(&e)) handle(e);
    if (quit) throw ProgramEnd{ExitStatus::normal};
    if (show) present_if_due();
}

void SdlHost::Impl::handle(const SDL_Event& e) {
    switch (e.type) {
    case SDL_QUIT: quit = true; break;
    case SDL_KEYDOWN: {
        const SDL_Keycode sym = e.key.keysym.sym;
        const Uint16 mod = e.key.keysym.mod;
        if (fullscreen_switch(e.key.keysym)) {
            if (e.key.repeat == 0) toggle_fullscreen();
            break;
        }
        // F12 is the player's camera; the program never sees it.
        if (sym == SDLK_F12) {
            if (e.key.repeat == 0) save_screenshot();
            break;
        }
        if (const auto key = key_for(sym, mod)) post(*key);
        break;
    }
    case SDL_TEXTINPUT:
        for (const KeyPress key : keys_from_text(e.text.text)) post(key);
        break;
    case SDL_WINDOWEVENT:
        switch (e.window.event) {
        case SDL_WINDOWEVENT_EXPOSED:
        case SDL_WINDOWEVENT_SIZE_CHANGED:
        case SDL_WINDOWEVENT_RESTORED: redraw = true; break;
        case SDL_WINDOWEVENT_DISPLAY_CHANGED: update_refresh(); break;
        default: break;
        }
        break;
    default: break;
    }
}

void SdlHost::Impl::post(KeyPress key) {
    if (machine != nullptr) machine->post_key(key);
    pacer.key_arrived();
    if (trace) trace_event("key arrived");
}

void SdlHost::Impl::toggle_fullscreen() {
    const bool full = (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
    SDL_SetWindowFullscreen(window, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
    redraw = true;
}

// The picture as the window shows it (the 4:3 area at its present size,
// scaled sharply, without the bars) as an RGB PNG in the screenshots'
// folder, under the next free screenshot name. Its whole path goes to
// standard error and, for a few seconds, into the title. A failure costs the
// player a line on standard error, nothing more.
void SdlHost::Impl::save_screenshot() {
    if (!shown.any()) return;
    update_window_size();
    const Rect area = fit_4x3(window_w, window_h);
    if (area.w <= 0 || area.h <= 0) return;
    SavedScreenshot saved;
    std::filesystem::path folder = ".";
    try {
        if (screenshot_folder) {
            folder = screenshot_folder();
            std::filesystem::create_directories(folder);
        }
        saved = host::save_screenshot(folder, screenshot_png(shown.pixels(), shown.palette(), shown.width(),
                                                            shown.height(), area.w, area.h));
    } catch (const std::exception& e) {
        saved.error = e.what();
    }
    if (!saved.error.empty()) {
        std::fprintf(stderr, "zelko: cannot save a screenshot: %s\n", saved.error.c_str());
        return;
    }
    std::error_code error;
    const std::filesystem::path whole = std::filesystem::absolute(folder / saved.name, error).lexically_normal();
    std::fprintf(stderr, "zelko: screenshot saved as %s\n", whole.c_str());
    SDL_SetWindowTitle(window, ("Kuva tallennettu: " + whole.string()).c_str());
    title_until = now() + 4;
}

void SdlHost::Impl::restore_title_when_due() {
    if (title_until <= 0 || now() < title_until) return;
    title_until = 0;
    SDL_SetWindowTitle(window, title.c_str());
}

// The frame as it is now, whatever the pace: the last screen of a run.
void SdlHost::Impl::show_now() {
    if (machine == nullptr) return;
    const FrameView& f = machine->frame();
    if (!ShownFrame::complete(f) || (shown.current(f) && !redraw)) return;
    present(f);
}

void SdlHost::Impl::update_refresh() {
    SDL_DisplayMode mode{};
    const int display = SDL_GetWindowDisplayIndex(window);
    if (display >= 0 && SDL_GetCurrentDisplayMode(display, &mode) == 0 && mode.refresh_rate > 0) {
        pacer.set_refresh(1.0 / mode.refresh_rate);
    } else {
        pacer.set_refresh(1.0 / 60);
    }
}

void SdlHost::Impl::present_if_due() {
    if (machine == nullptr) return;
    const FrameView& f = machine->frame();
    if (!ShownFrame::complete(f)) return;
    if (shown.current(f) && !redraw) {
        pacer.unchanged();
        return;
    }
    if (!pacer.may_present()) return;
    present(f);
}

void SdlHost::Impl::present(const FrameView& f) {
    ShownFrame::Changes changes = shown.changes(f, redraw);
    if (changes.none()) {  // drawn again as it was
        pacer.unchanged();
        return;
    }

    SDL_Surface* surface = SDL_GetWindowSurface(window);
    if (surface == nullptr) {
        // Try again at the next refresh slot.
        redraw = true;
        pacer.presented();
        return;
    }
    // The picture is drawn for the window's size as it is now. The window's
    // surface may be larger (SDL's idea of a fullscreen window that never
    // became one): then only the part the window shows is drawn on.
    if (changes.whole || window_w <= 0) update_window_size();
    const int out_w = window_w > 0 ? std::min(window_w, surface->w) : surface->w;
    const int out_h = window_h > 0 ? std::min(window_h, surface->h) : surface->h;
    const Rect area = fit_4x3(out_w, out_h);
    if (area.w <= 0 || area.h <= 0) return;
    if (!scaler.matches(f.width, f.height, area.w, area.h)) {
        scaler.configure(f.width, f.height, area.w, area.h);
        ShownFrame::make_whole(f, changes);
    }
    const bool whole = changes.whole;

    // Draw straight into the window's pixels when they are 32-bit with 8-bit
    // channels, else into a staging surface that SDL converts.
    const Uint32 format = surface->format->format;
    const bool direct = format == SDL_PIXELFORMAT_RGB888 || format == SDL_PIXELFORMAT_BGR888 ||
                        format == SDL_PIXELFORMAT_ARGB8888 || format == SDL_PIXELFORMAT_ABGR8888 ||
                        format == SDL_PIXELFORMAT_RGBA8888 || format == SDL_PIXELFORMAT_BGRA8888 ||
                        format == SDL_PIXELFORMAT_RGBX8888 || format == SDL_PIXELFORMAT_BGRX8888;
    SDL_Surface* canvas = surface;
    if (!direct) {
        if (staging == nullptr || staging->w != surface->w || staging->h != surface->h) {
            if (staging != nullptr) SDL_FreeSurface(staging);
            staging = SDL_CreateRGBSurfaceWithFormat(0, surface->w, surface->h, 32, SDL_PIXELFORMAT_ARGB8888);
            if (staging == nullptr) return;
        }
        canvas = staging;
    }
    // The same 8-bit colours as the shots of the script host.
    const auto lut = host::palette_table(f.palette, static_cast<std::size_t>(f.palette_size),
                                         [canvas](std::uint8_t r, std::uint8_t g, std::uint8_t b) {
                                             return SDL_MapRGB(canvas->format, r, g, b);
                                         });

    std::vector<SDL_Rect> updated;
    if (SDL_MUSTLOCK(canvas)) SDL_LockSurface(canvas);
    const auto pitch = static_cast<std::size_t>(canvas->pitch / 4);
    const std::size_t offset = static_cast<std::size_t>(area.y) * pitch + static_cast<std::size_t>(area.x);
    const std::span<std::uint32_t> target(static_cast<std::uint32_t*>(canvas->pixels) + offset,
                                          static_cast<std::size_t>(canvas->h) * pitch - offset);
    const std::span<const std::uint8_t> pixels =
        f.pixels.first(static_cast<std::size_t>(f.width) * static_cast<std::size_t>(f.height));
    for (const Rect& box : changes.boxes) {
        const Rect out = scaler.output_span(box);
        scaler.render(pixels, lut, out, target, pitch);
        updated.push_back(SDL_Rect{area.x + out.x, area.y + out.y, out.w, out.h});
    }
    if (SDL_MUSTLOCK(canvas)) SDL_UnlockSurface(canvas);
    if (whole) {
        // The bars around the 4:3 area, and whatever of the surface lies
        // beyond the window's present size.
        const Uint32 black = SDL_MapRGB(canvas->format, 0, 0, 0);
        const SDL_Rect bars[4] = {{0, 0, surface->w, area.y},
                                  {0, area.y + area.h, surface->w, surface->h - area.y - area.h},
                                  {0, area.y, area.x, area.h},
                                  {area.x + area.w, area.y, surface->w - area.x - area.w, area.h}};
        for (const SDL_Rect& bar : bars) {
            if (bar.w > 0 && bar.h > 0) SDL_FillRect(canvas, &bar, black);
        }
    }
    if (!direct) {
        if (whole) {
            SDL_BlitSurface(staging, nullptr, surface, nullptr);
        } else {
            for (SDL_Rect r : updated) SDL_BlitSurface(staging, &r, surface, &r);
        }
    }
    if (whole) {
        SDL_UpdateWindowSurface(window);
    } else {
        SDL_UpdateWindowSurfaceRects(window, updated.data(), static_cast<int>(updated.size()));
    }
    pacer.presented();
    redraw = false;
    shown.record(f, changes);

    if (trace) {
        char what[96];
        std::snprintf(what, sizeof what, "present %d", ++presents);
        char detail[96];
        std::snprintf(detail, sizeof detail, " mode %d generation %llu%s", f.mode,
                      static_cast<unsigned long long>(f.generation), whole ? " whole" : "");
        trace_event(what, detail);
    }
}

void SdlHost::check_display() {
    start_video();
    SDL_Quit();
}

SdlHost::SdlHost(const SdlHostOptions& options) : impl_(std::make_unique<Impl>(options.app_id)) {
    impl_->screenshot_folder = options.screenshot_folder;
    if (options.icon_size > 0 &&
        options.icon_rgba.size() == static_cast<std::size_t>(options.icon_size) * static_cast<std::size_t>(options.icon_size) * 4) {
        if (SDL_Surface* icon = SDL_CreateRGBSurfaceWithFormatFrom(
                const_cast<std::uint8_t*>(options.icon_rgba.data()), options.icon_size, options.icon_size, 32,
                options.icon_size * 4, SDL_PIXELFORMAT_RGBA32)) {
            SDL_SetWindowIcon(impl_->window, icon);
            SDL_FreeSurface(icon);
        }
    }
    if (options.fullscreen) impl_->toggle_fullscreen();
}
SdlHost::~SdlHost() = default;

void SdlHost::attach(Machine& machine) {
    impl_->machine = &machine;
    impl_->shown.forget();
}

double SdlHost::time_of_day() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    if (ts.tv_sec >= impl_->offset_until) {
        std::tm local{};
        localtime_r(&ts.tv_sec, &local);
        impl_->utc_offset = local.tm_gmtoff;
        impl_->offset_until = (ts.tv_sec / 60 + 1) * 60;
    }
    const long long day = 86400;
    const long long secs = ((static_cast<long long>(ts.tv_sec) + impl_->utc_offset) % day + day) % day;
    return static_cast<double>(secs) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

void SdlHost::on_poll(bool found_key) {
    impl_->pacer.poll(found_key);
    if (found_key && impl_->trace) trace_event("key taken");
}

void SdlHost::on_clock_read(bool unchanged, double next_tick) {
    impl_->pacer.clock_read(unchanged, next_tick - time_of_day());
}

void SdlHost::wait_for_key() {
    if (impl_->trace) trace_event("key wait");
    impl_->pacer.wait_for_key();
}

void SdlHost::queue_tone(double hz, double seconds) {
    impl_->pacer.sound_queued();
    impl_->speaker.queue(hz, seconds);
}

double SdlHost::sound_pending() { return impl_->speaker.pending(); }

void SdlHost::pause(double seconds) { impl_->pacer.pause(seconds); }

void SdlHost::finish(int /*status*/) {
    // A program that ends by itself leaves its last screen shown, and may
    // end on a note (the Enter of "Lopeta"): it sounds out, briefly. A
    // closed window ends at once. What was pressed before the last screen
    // was shown was meant for the one before it: gone, so that only a key
    // that comes later ends a hold.
    if (!impl_->quit) {
        SDL_PumpEvents();
        SDL_FlushEvents(SDL_KEYDOWN, SDL_TEXTINPUT);
        SDL_FlushEvent(SDL_MOUSEBUTTONDOWN);
        impl_->show_now();
        impl_->speaker.drain();
    }
    impl_->speaker.close();
}

namespace {

// Keys that are only held with others, or that lock: none of them is the
// player's answer.
bool modifier_key(SDL_Keycode sym) {
    switch (sym) {
    case SDLK_LCTRL: case SDLK_RCTRL: case SDLK_LSHIFT: case SDLK_RSHIFT: case SDLK_LALT: case SDLK_RALT:
    case SDLK_LGUI: case SDLK_RGUI: case SDLK_MODE: case SDLK_CAPSLOCK: case SDLK_NUMLOCKCLEAR:
    case SDLK_SCROLLLOCK: return true;
    default: return false;
    }
}

}  // namespace

void SdlHost::hold(const std::string& title) {
    Impl& h = *impl_;
    if (h.quit || h.window == nullptr) return;
    if (!title.empty()) {
        h.title = title;
        if (h.title_until <= 0) SDL_SetWindowTitle(h.window, title.c_str());
    }
    h.show_now();
    if (h.trace) trace_event("hold");
    for (;;) {
        h.restore_title_when_due();
        SDL_Event e;
        const int got = h.title_until > 0
                            ? SDL_WaitEventTimeout(&e, std::max(1, static_cast<int>((h.title_until - h.now()) * 1000) + 1))
                            : SDL_WaitEvent(&e);
        if (got == 0) {
            if (h.title_until > 0) continue;  // the title's time
            return;                           // the events cannot be waited on
        }
        switch (e.type) {
        case SDL_QUIT:
        case SDL_MOUSEBUTTONDOWN: return;
        case SDL_KEYDOWN: {
            const SDL_Keycode sym = e.key.keysym.sym;
            if (e.key.repeat != 0 || modifier_key(sym)) break;
            if (sym != SDLK_F12 && !fullscreen_switch(e.key.keysym)) return;
            h.handle(e);  // the camera, the fullscreen switch
            h.show_now();
            break;
        }
        case SDL_WINDOWEVENT:
            h.handle(e);
            h.show_now();
            break;
        default: break;
        }
    }
}

}  // namespace zelko::host
