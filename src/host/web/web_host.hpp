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

    // Mounts the browser's storage at `dir`, loads what it holds, and copies
    // each of `names` from `delivered_dir` where the storage has none (the
    // first visit). A storage the browser refuses leaves the files in memory
    // only: the game still plays, and the first whole-file save reports why.
    void open_storage(const std::string& dir, const std::string& delivered_dir,
                      const std::vector<std::string>& names);

    // After a run: the page offers to start again; returns at the next key.
    void offer_restart(int status);
    // Shows a message on the page when the program could not run at all.
    void show_failure(const std::string& message);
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
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace zelko::host
