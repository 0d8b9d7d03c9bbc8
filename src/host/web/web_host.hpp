// The browser: a canvas showing the frame, the page's key events, the local
// time of day, Web Audio for the speaker and the three files kept in the
// browser's IndexedDB. Only web_host.cpp and its JavaScript library,
// web_host.js, talk to emscripten and the page.
//
// The program's loops keep their shape: where the shared pacing (pacing.hpp)
// says the CPU may be given away (a run of empty polls, a clock read waiting
// for the next tick, a key wait, a sound wait) the host hands control back
// to the browser until a key arrives or the time is up, and the program
// carries on from there.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/host.hpp"

namespace zelko::host {

class WebHost final : public Host {
public:
    WebHost();
    ~WebHost() override;
    WebHost(const WebHost&) = delete;
    WebHost& operator=(const WebHost&) = delete;

    // Takes the page's one game (a second tab waits, saying so, until the
    // first closes), loads the browser's storage into the folder `dir`, and
    // copies each of `names` from `delivered_dir` where the storage has none
    // (the first visit), keeping those too. The storage has a second to
    // answer; one that refuses or does not answer leaves the files in memory
    // only: the game still plays, the page says that nothing will be kept,
    // and the first whole-file save reports why.
    void open_storage(const std::string& dir, const std::string& delivered_dir,
                      const std::vector<std::string>& names);

    // After a run: the page offers to start again; returns at the next key.
    void offer_restart(int status);
    // Shows a message on the page when the program could not run at all.
    void show_failure(const std::string& message);
    // Asked at each key wait: whether the screen waits for typed text (the
    // name entry). The page then gives a field the focus, so that a phone
    // opens its keyboard, until the program does anything but wait for keys.
    void set_text_probe(std::function<bool()> probe);
    // The picture as last put on the canvas, at the mode's own size: its
    // width, its height, then its pixels as RGBA bytes; null before the first.
    const std::uint32_t* picture();

    void attach(Machine& machine) override;
    double time_of_day() override;
    void on_poll(bool key_waiting) override;
    void on_clock_read(bool unchanged, double next_tick) override;
    void wait_for_key() override;
    void queue_tone(double hz, double seconds) override;
    double sound_pending() override;
    void pause(double seconds) override;
    std::string files_changed(std::string_view name) override;
    void finish(int status) override;

private:
    void text_wanted(bool wanted);

    std::string dir_;  // the folder the storage is loaded into
    std::function<bool()> text_probe_;
    bool text_wanted_ = false;
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace zelko::host
