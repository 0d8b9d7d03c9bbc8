// The real machine: an SDL window showing the frame at 4:3, the keyboard, the
// wall clock and a square-wave speaker. SDL itself stays inside
// sdl_host.cpp and speaker.cpp.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/host.hpp"

namespace zelko::host {

// Thrown by the constructor when there is no real display to open a window
// on (SDL would otherwise fall back to an invisible off-screen driver).
struct NoDisplay : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// How the window starts.
struct SdlHostOptions {
    bool fullscreen = false;  // start in fullscreen (Alt+Enter still toggles)
    // The window's icon: icon_size x icon_size pixels, 4 bytes each (r, g, b,
    // a), rows from the top; empty for none.
    int icon_size = 0;
    std::vector<std::uint8_t> icon_rgba;
    // The window's class (X11 WM_CLASS, the Wayland app id): the desktop
    // entry's id, so that a dock ties the window to its launcher.
    std::string app_id;
    // The folder F12's pictures go in, asked at each picture and made when
    // missing; may throw to say why there is none. Unset: the current folder.
    std::function<std::filesystem::path()> screenshot_folder;
};

class SdlHost final : public Host {
public:
    // Opens the window and the audio device. Without an audio device the run
    // is silent (one warning on standard error) but keeps the sound's timing.
    explicit SdlHost(const SdlHostOptions& options = {});
    // Throws NoDisplay when no window could open for lack of a display,
    // opening none: the game asks before it sets anything up.
    static void check_display();
    ~SdlHost() override;
    SdlHost(const SdlHost&) = delete;
    SdlHost& operator=(const SdlHost&) = delete;

    void attach(Machine& machine) override;
    double time_of_day() override;
    void on_poll(bool found_key) override;
    void on_clock_read(bool unchanged, double next_tick) override;
    void wait_for_key() override;
    void queue_tone(double hz, double seconds) override;
    double sound_pending() override;
    void pause(double seconds) override;
    // Shows the last screen; the window stays open until destroyed.
    void finish(int status) override;

    // After the run: keeps the window showing its last screen, with `title`
    // as its title when one is given, until a key, a click or its closing
    // (a stop signal closes it); at once when it was closed already.
    void hold(const std::string& title = {});

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace zelko::host
