// The game: the program on the real machine, an SDL window, in the player's
// own folder (or the one given with --dir). The text screen it ends on stays
// in the window until a key, a click or its closing, and is left in the
// terminal, so its last words stay above the prompt.
//
// F12's pictures go into the player's folder; with --dir, and while a replay
// is watched, into Zelko in the player's pictures folder, so that nothing is
// made in a folder given to play in, nor lost with a replay's private one.
//
// In the player's folder every session is recorded as replays/last.zrp and
// the replays of the games that enter a TOP-5 list are kept (app/replays);
// --record FILE records the session to FILE too. --replay plays a replay in
// the window at its recorded pace, in a private folder; --list-replays
// lists the kept ones.
//
// SIGTERM, SIGINT and SIGHUP end the game with status 0 from the first
// instant: before the window opens they stop the start (the player's folder
// set-up undoes what it made), and the window then takes them over.
#include <signal.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>
#include <exception>
#include <filesystem>
#include <string>
#include <system_error>

#include "app/command_line.hpp"
#include "app/player_folder.hpp"
#include "app/replays.hpp"
#include "app/window_icon.hpp"
#include "common/program_end.hpp"
#include "device/machine.hpp"
#include "host/logic/new_file.hpp"
#include "host/logic/recording_host.hpp"
#include "host/logic/replay_watchers.hpp"
#include "host/sdl/sdl_host.hpp"
#include "host/logic/terminal_text.hpp"
#include "program/state.hpp"
#include "shell/shell.hpp"

// ZELKO_RELATIVE_DATA_DIR (the data folder relative to the programs' own),
// ZELKO_INSTALLED_DATA_DIR and ZELKO_APP_ID (the window's class) come from
// the build.

namespace {

namespace fs = std::filesystem;
namespace replay = zelko::host::replay;
using zelko::ExitStatus;
using zelko::exit_code;

constexpr int stop_signals[] = {SIGTERM, SIGINT, SIGHUP};
volatile std::sig_atomic_t stop_requested = 0;

extern "C" void on_stop_signal(int) { stop_requested = 1; }

// Without restarts, so that a wait in progress ends at once.
void catch_stop_signals() {
    struct sigaction stop {};
    stop.sa_handler = on_stop_signal;
    sigemptyset(&stop.sa_mask);
    for (const int sig : stop_signals) ::sigaction(sig, &stop, nullptr);
}

// The window's handlers take over the stop signals (SDL installs its own only
// where a signal is at its default). Until `release` a signal waits, blocked,
// for them; one that came before ends the start now.
struct HandOver {
    sigset_t before{};
    HandOver() {
        sigset_t stops;
        sigemptyset(&stops);
        for (const int sig : stop_signals) sigaddset(&stops, sig);
        ::sigprocmask(SIG_BLOCK, &stops, &before);
        for (const int sig : stop_signals) std::signal(sig, SIG_DFL);
    }
    void release() const { ::sigprocmask(SIG_SETMASK, &before, nullptr); }
};

// The player's folder, unmade; empty when there is no home to have it in.
fs::path the_player_folder() {
    const char* home = std::getenv("HOME");
    const std::string known_home = home != nullptr && home[0] != '\0' ? home : zelko::app::passwd_home();
    return zelko::app::player_folder(std::getenv("XDG_DATA_HOME"), known_home.c_str());
}

int run_program(zelko::host::Host& host) {
    return zelko::device::run(host, [] {
        zelko::program::resetvariables();
        zelko::mainprogram();
    });
}

// Zelko in the player's pictures folder.
fs::path pictures_for_screenshots() {
    const char* home = std::getenv("HOME");
    const fs::path known_home = home != nullptr && home[0] == '/' ? fs::path(home) : fs::path(zelko::app::passwd_home());
    const fs::path pictures = zelko::app::pictures_folder(known_home);
    if (pictures.empty()) throw std::runtime_error("no home folder to keep pictures in");
    return pictures / "Zelko";
}

// The window, with F12's pictures in the current folder when `here`, else
// in the pictures folder.
zelko::host::SdlHostOptions window_options(const zelko::app::CommandLine& line, bool here) {
    zelko::host::SdlHostOptions options;
    // Asked once, at the first F12 (the answer runs xdg-user-dir), and kept
    // for the run.
    if (!here) {
        options.screenshot_folder = [known = std::optional<fs::path>()]() mutable {
            if (!known) known = pictures_for_screenshots();
            return *known;
        };
    }
    options.fullscreen = line.fullscreen;
    options.app_id = ZELKO_APP_ID;
    options.icon_size = zelko::app::window_icon_size;
    options.icon_rgba.assign(zelko::app::window_icon_rgba,
                             zelko::app::window_icon_rgba + zelko::app::window_icon_size *
                                                                zelko::app::window_icon_size * 4);
    return options;
}

void leave_text_screen() {
    const zelko::host::FrameView& f = zelko::device::frame();
    if (f.mode != 0 || f.text_chars.empty() || f.text_attrs.empty()) return;
    const std::string text = zelko::host::text_screen_for_terminal(f.text_chars, f.text_attrs, f.text_cols,
                                                                   f.text_rows, isatty(STDOUT_FILENO) != 0);
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

// Enters the folder given with --dir, as it stands: nothing made or copied,
// a missing file is the game's own fatal error report. The exit status on
// failure.
int enter_given_folder(const std::string& dir) {
    std::error_code error;
    if (!fs::is_directory(dir, error)) {
        std::fprintf(stderr, "zelko: %s is not a folder\n", dir.c_str());
        return exit_code(ExitStatus::bad_usage);
    }
    fs::current_path(dir, error);
    if (error) {
        std::fprintf(stderr, "zelko: cannot enter %s: %s\n", dir.c_str(), error.message().c_str());
        return exit_code(ExitStatus::bad_usage);
    }
    return exit_code(ExitStatus::normal);
}

// Makes and fills the player's folder and enters it; the exit status on
// failure.
int enter_player_folder() {
    const fs::path folder = the_player_folder();
    if (folder.empty()) {
        std::fprintf(stderr, "zelko: no home folder (set HOME or XDG_DATA_HOME, or play with --dir DIR)\n");
        return exit_code(ExitStatus::fatal_error);
    }
    const auto delivered = zelko::app::find_delivered(zelko::app::delivered_candidates(
        zelko::app::executable_dir(), ZELKO_RELATIVE_DATA_DIR, ZELKO_INSTALLED_DATA_DIR));
    const zelko::app::PrepareResult prepared = zelko::app::prepare_player_folder(folder, delivered, &stop_requested);
    if (prepared.stopped) return exit_code(ExitStatus::normal);
    if (!prepared.ok) {
        std::fprintf(stderr, "zelko: cannot set up the player's folder: %s\n", prepared.message.c_str());
        return exit_code(ExitStatus::fatal_error);
    }
    std::error_code error;
    fs::current_path(folder, error);
    if (error) {
        std::fprintf(stderr, "zelko: cannot enter %s: %s\n", folder.c_str(), error.message().c_str());
        return exit_code(ExitStatus::fatal_error);
    }
    // A file removed from here comes back from the delivered ones next time.
    zelko::device::set_files_come_back(delivered.has_value());
    return exit_code(ExitStatus::normal);
}

// The session, recorded where asked: into replays/last.zrp of the player's
// folder (keeping the replays of the games that enter a list) and into
// `record` (already open, or -1). The folder is the current one.
int play_recorded(zelko::host::Host& host, bool player_folder, int record, const std::string& record_path) {
    const replay::ReplayHeader header = replay::header_for(".", zelko::app::delivered_names, ZELKO_VERSION,
                                                           std::time(nullptr), replay::to_us(host.time_of_day()));
    std::vector<std::unique_ptr<replay::FileSink>> sinks;
    if (record >= 0) sinks.push_back(std::make_unique<replay::FileSink>(record, record_path));
    // Another game on this folder is refused by the game itself; its
    // last.zrp is left as that game writes it.
    if (player_folder && !zelko::app::folder_in_use(".")) {
        std::string why;
        const int last = zelko::app::open_last_replay(".", why);
        if (last >= 0) {
            sinks.push_back(std::make_unique<replay::FileSink>(last, "replays/last.zrp"));
        } else {
            std::fprintf(stderr, "zelko: this session is not recorded: replays/last.zrp: %s\n", why.c_str());
        }
    }
    if (sinks.empty()) return run_program(host);
    std::vector<replay::ByteSink*> to;
    for (const auto& sink : sinks) to.push_back(sink.get());
    zelko::host::RecordingHost recorder(host, header, to, player_folder);
    std::optional<zelko::app::ReplayKeeper> keeper;
    if (player_folder) keeper.emplace(recorder, fs::current_path());
    return run_program(recorder);
}

int play(const zelko::app::CommandLine& line) {
    // The replay file is named from where the game was started.
    int record = -1;
    if (!line.record.empty()) {
        std::string why;
        record = zelko::host::create_replacing(line.record, why);
        if (record < 0) {
            std::fprintf(stderr, "zelko: cannot write the replay %s: %s\n", line.record.c_str(), why.c_str());
            return exit_code(ExitStatus::bad_usage);
        }
    }
    // A --dir that is no folder is bad usage and said first; the player's
    // folder is made and filled only once a window can open.
    const int normal = exit_code(ExitStatus::normal);
    if (line.has_dir) {
        if (const int status = enter_given_folder(line.dir); status != normal) return status;
    }
    zelko::host::SdlHost::check_display();
    if (!line.has_dir) {
        if (const int status = enter_player_folder(); status != normal) return status;
    }
    const HandOver hand_over;
    if (stop_requested != 0) return normal;
    zelko::host::SdlHost host(window_options(line, !line.has_dir));
    hand_over.release();
    const int status = play_recorded(host, !line.has_dir, record, line.record);
    if (status == normal) {
        leave_text_screen();
        host.hold();
    }
    return status;
}

// A replay in the window at its recorded pace, in a private folder, from its
// mark on where it has one.
int watch(const zelko::app::CommandLine& line) {
    std::string why;
    const auto file = zelko::app::replay_named(the_player_folder(), line.replay, why);
    if (!file) {
        std::fprintf(stderr, "zelko: %s\n", why.c_str());
        return exit_code(ExitStatus::bad_usage);
    }
    const std::optional<replay::ReplayFile> data = zelko::app::load_replay(*file, "zelko");
    if (!data) return exit_code(ExitStatus::bad_usage);
    zelko::host::SdlHost::check_display();
    const zelko::app::PrivateFolder folder(why);
    std::error_code error;
    if (!folder.path().empty() && replay::put_files(data->header, folder.path(), why)) {
        fs::current_path(folder.path(), error);
        if (error) why = error.message();
    }
    if (folder.path().empty() || !why.empty()) {
        std::fprintf(stderr, "zelko: cannot make a folder to play the replay in: %s\n", why.c_str());
        return exit_code(ExitStatus::fatal_error);
    }
    const HandOver hand_over;
    if (stop_requested != 0) return exit_code(ExitStatus::normal);
    zelko::host::SdlHost window(window_options(line, false));
    hand_over.release();
    zelko::host::PacedWatch paced(window, zelko::host::holds_mark(*data));
    zelko::host::ReplayHost replay(*data, {&paced});
    run_program(replay);
    fs::current_path("/", error);  // out of the folder before it goes
    zelko::app::report_outcome(replay, "zelko");
    // One that played out waits to be seen to its end; a stopped one goes.
    if (replay.outcome() != zelko::host::ReplayHost::Outcome::stopped) window.hold("Zelko: toisto päättyi");
    return replay.exit_status();
}

int list_replays() {
    const fs::path folder = the_player_folder();
    if (folder.empty()) {
        std::fprintf(stderr, "zelko: no home folder (set HOME or XDG_DATA_HOME)\n");
        return exit_code(ExitStatus::fatal_error);
    }
    const std::string text = zelko::app::listing_text(zelko::app::kept_replays(folder));
    if (text.empty()) std::fprintf(stderr, "zelko: no replays are kept in %s\n", (folder / zelko::app::replays_folder).c_str());
    std::fputs(text.c_str(), stdout);
    return exit_code(ExitStatus::normal);
}

}  // namespace

int main(int argc, char** argv) {
    catch_stop_signals();
    const zelko::app::CommandLine line = zelko::app::parse_command_line(argc, argv);
    try {
        switch (line.action) {
        case zelko::app::CommandLine::Action::help:
            std::fputs(zelko::app::usage_text("zelko").c_str(), stdout);
            return exit_code(ExitStatus::normal);
        case zelko::app::CommandLine::Action::version:
            std::fputs(zelko::app::version_text, stdout);
            return exit_code(ExitStatus::normal);
        case zelko::app::CommandLine::Action::bad_usage:
            std::fputs(zelko::app::bad_usage_text("zelko", line.error).c_str(), stderr);
            return exit_code(ExitStatus::bad_usage);
        case zelko::app::CommandLine::Action::list_replays: return list_replays();
        case zelko::app::CommandLine::Action::replay: return watch(line);
        case zelko::app::CommandLine::Action::play: return play(line);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "zelko: %s\n", e.what());
    }
    return exit_code(ExitStatus::fatal_error);
}
