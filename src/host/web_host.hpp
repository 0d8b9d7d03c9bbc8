// The browser: a canvas showing the frame, the page's key events, the local
// time of day, Web Audio for the speaker and the three files kept in the
// browser's IndexedDB. Only web_host.cpp talks to emscripten and the page.
//
// The program's loops keep their shape: where the pacing says the CPU may be
// given away (a run of empty polls, a clock read waiting for the next tick, a
// key wait, a sound wait) the host hands control back to the browser until a
// key arrives or the time is up, and the program carries on from there.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/host.hpp"

namespace zelko::host {

namespace web {

// When an idle point may give the CPU away, and for how long. Pure logic:
// the host feeds it each call and carries out what it says.
class Pacing {
public:
    // A poll; `key_waiting` when the buffer holds a key. Returns the seconds
    // the host may wait for a key now (0: go on at once).
    double on_poll(bool key_waiting);
    // A clock read; `unchanged` when it gave the reading of the one before,
    // `until_tick` the seconds until the reading next changes. Returns the
    // seconds the host may sleep now (0: go on at once).
    double on_clock_read(bool unchanged, double until_tick);
    // Anything else the program does through the host (sound, a key wait).
    void on_other();

    // A run of empty polls this long stays busy: the program's 50- and
    // 100-poll key flushes must not be stretched.
    static constexpr int busy_polls = 200;
    // The longest wait for one idle poll; a key ends it at once.
    static constexpr double idle_poll_s = 1.0;
    // The longest sleep for one clock read: a little over a PC timer tick.
    static constexpr double longest_tick_wait_s = 0.1;

private:
    int empty_polls_ = 0;
    int still_reads_ = 0;
};

}  // namespace web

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
