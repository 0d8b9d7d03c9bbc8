// The real game in a real X window, for end-to-end tests: a private Xvfb
// with the Finnish keyboard layout, the `zelko` binary in a scratch data
// folder, keys through xdotool, window pictures through xwd, and the same
// keys run through `zelko-headless` for the picture the window must show.
//
//   XServer x;                                   // Xvfb -noreset, setxkbmap fi
//   Game game(x);                                // zelko in a copy of data/
//   game.keys("Down");                           // xdotool key names
//   const auto expected = headless("wait 1\nkey down\nwait 1\nshot s\n", "s");
//   EXPECT_SCREEN(game, expected);               // polls until the window shows it
//
// Every wait polls for what it waits for, with a deadline; nothing relies on
// a fixed sleep being long enough.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "host/logic/png.hpp"
#include "support/spawn.hpp"

namespace zelko::e2e {

namespace fs = std::filesystem;
namespace png = host::png;
using namespace std::chrono_literals;
using Millis = std::chrono::milliseconds;

// The binaries under test and the source tree, as the build gives them.
fs::path zelko_binary();
fs::path headless_binary();
fs::path source_dir();

// Child processes, as the other tests that run programs start them.
using testing::Child;
using testing::ChildOptions;
using testing::Output;
using CommandResult = testing::Ran;

// Runs a command to its end (at most `timeout`, then its status is -1), its
// standard output kept and its errors shown with the test's.
CommandResult run(const std::vector<std::string>& argv, const std::vector<std::string>& env = {},
                  Millis timeout = 10s);

// A private X server: Xvfb on a display it chooses itself, never reset when
// its last client leaves (it would forget the layout), with the Finnish
// layout so that xdotool presses real keys for ä, ö and å. Optionally a
// window manager, for fullscreen.
class XServer {
public:
    explicit XServer(bool window_manager = false, int width = 1280, int height = 1024);
    ~XServer();
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    const std::string& display() const { return display_; }
    int width() const { return width_; }
    int height() const { return height_; }
    // A command against this display.
    CommandResult x(const std::vector<std::string>& argv, Millis timeout = 10s) const;

private:
    std::string display_;
    int width_, height_;
    std::optional<testing::VirtualDisplay> xvfb_;
    std::optional<Child> wm_;
};

// A picture of 8-bit RGB pixels.
struct Rgb {
    std::uint8_t r = 0, g = 0, b = 0;
    bool operator==(const Rgb&) const = default;
};
struct RgbImage {
    int width = 0, height = 0;
    std::vector<Rgb> pixels;
    Rgb at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)]; }
};

// An XWD file (as `xwd` writes it) of a TrueColor window; throws on anything else.
RgbImage decode_xwd(const std::string& bytes);
// An 8-bit RGB or RGBA PNG file.
RgbImage read_rgb_png(const fs::path& path);

// The largest 4:3 area centred in a window of w x h pixels.
struct Area {
    int x = 0, y = 0, w = 0, h = 0;
};
Area area_4x3(int w, int h);

// How a window picture differs from the frame it should show, mapped
// through the 4:3 area: inside it, every window pixel whose centre lies well
// inside one frame pixel (0.3 of a pixel or more from its edges) must have
// exactly that pixel's colour, and a pixel on a boundary must lie between
// the colours of the frame pixels that meet there; outside it, black.
struct Comparison {
    long checked = 0;
    long wrong = 0;
    std::string first;  // where the first difference is, and what
    bool ok() const { return checked > 0 && wrong == 0; }
};
// `part` limits the check to the window pixels showing that box of frame
// pixels (for a screen where something moves elsewhere).
struct Part {
    int x = 0, y = 0, w = 1 << 20, h = 1 << 20;
};
Comparison compare(const RgbImage& window, const png::IndexedImage& frame, const Part& part = {});

// The shot `shot` of a zelko-headless run of `script` in a fresh copy of the
// delivered files (replaced by `files`, NAME and bytes, where given).
struct HeadlessRun {
    int status = -1;
    fs::path out;   // the out folder: shots, final.png, final.txt, sound.log
    fs::path data;  // the program's folder
    png::IndexedImage shot(const std::string& name) const;
    std::string text(const std::string& name) const;  // NAME.txt
};
HeadlessRun headless(const std::string& script,
                     const std::vector<std::pair<std::string, std::string>>& files = {});

struct GameOptions {
    // Files written into the data folder over the delivered ones.
    std::vector<std::pair<std::string, std::string>> files;
    std::vector<std::string> env;  // more environment for the game
};

// How the game is started, where not as `zelko --dir DATA`.
struct GameStart {
    // The data folder is the player's folder (XDG_DATA_HOME set to the
    // test's own, or to `xdg_data_home` as it stands, the game started
    // without --dir).
    bool player_folder = false;
    std::vector<std::string> args;  // more arguments for the game
    fs::path xdg_data_home = {};
};

// The game, started in a fresh data folder (a copy of data/) on `x`, with
// SDL's disk audio driver recording into audio.raw beside that folder and
// the presents traced to stderr, and a home (empty) and an XDG config home
// (empty, not made) of its own. The constructor returns once the window is
// mapped and has the keyboard focus.
class Game {
public:
    explicit Game(const XServer& x, GameOptions options = {}, const GameStart& start = GameStart{});
    ~Game();
    Game(const Game&) = delete;
    Game& operator=(const Game&) = delete;

    const fs::path& data_dir() const { return data_; }
    fs::path xdg_data_home() const { return xdg_; }
    fs::path audio_file() const { return root_ / "audio.raw"; }
    fs::path home() const { return root_ / "home"; }
    fs::path config_home() const { return root_ / "config"; }
    const std::string& window() const { return window_; }
    pid_t pid() const { return process_->pid(); }

    // xdotool key names ("Down", "Return", "alt+Return", "F12") and text.
    void keys(const std::vector<std::string>& names, Millis delay = 40ms);
    void key(const std::string& name) { keys(std::vector<std::string>{name}); }
    void type(const std::string& utf8);

    RgbImage capture() const;
    // The window's title.
    std::string title() const;
    // The window's size as the X server has it.
    std::pair<int, int> size() const;
    // Polls the window until it shows `frame` (true), or the time is up;
    // then `last` holds the last comparison and the picture is kept as
    // <name>.xwd under the e2e failure folder for a look.
    bool wait_for_screen(const png::IndexedImage& frame, Comparison& last, const std::string& name,
                         const Part& part = {}, Millis timeout = 8s);

    // Asks the window to close, as a window manager's close button does.
    void close_window() const;
    std::optional<int> wait_exit(Millis timeout) { return process_->wait_for(timeout); }
    bool running() { return process_->running(); }
    void process_signal(int sig) { process_->signal(sig); }

    std::string stdout_text() const;
    std::string stderr_text() const;
    std::string file(const std::string& name) const;  // a data folder file's bytes
    // What the host traced so far (ZELKO_TRACE_PRESENTS): the wall-clock
    // times (seconds since the epoch) of the presents and of the polls that
    // took a key, of every key as it arrived and of every key wait begun.
    // And the speaker's: each opening of the audio device, with the format
    // it plays in (the line's detail, see recording.hpp), each rest of the
    // device, and the moments a sound's first sample and the last sample
    // queued entered the stream. And when the window began to hold its last
    // screen after the run.
    struct Trace {
        std::vector<double> presents, takes, arrivals, key_waits, holds;
        std::vector<double> audio_opens, audio_rests, sound_starts, sound_ends;
        std::vector<std::string> audio_formats;
    };
    Trace trace() const;

private:
    fs::path root_, data_, xdg_;
    const XServer& x_;
    std::optional<Child> process_;
    std::string window_;
};

// Places on the 640x480 game screen, in frame pixels.
inline constexpr Part message_lines{0, 320, 136, 48};  // the panel's text rows 21-23
inline constexpr Part time_field{48, 144, 40, 16};      // the time beside "AIKA:"
inline constexpr Part first_dart_row{0, 208, 136, 16};  // the visit's first dart (row 14)

// The wall clock, seconds since the epoch: the clock of the host's trace.
double epoch_now();

// Polls until `done` holds (true), or the time is up (false).
bool poll_until(const std::function<bool()>& done, Millis timeout = 8s);

// Polls the host's trace until `done` holds for it (true), or the time is
// up; `last` holds the trace as last read.
bool wait_for_trace(const Game& game, const std::function<bool(const Game::Trace&)>& done, Game::Trace& last,
                    Millis timeout = 8s);

// Polls until the window's `part` no longer shows what `frame` has there.
bool wait_until_changed(Game& game, const png::IndexedImage& frame, const Part& part, Millis timeout = 8s);

// Polls until the game is aiming: the countdown over (the message lines as
// in `aiming`), and the game clock running (the time no longer the 0.0 of
// `before`, the game screen before the game), which it does only once the
// keys typed ahead have been thrown away.
bool wait_for_aiming(Game& game, const png::IndexedImage& aiming, const png::IndexedImage& before);

// Presses `key` and returns the time from its arrival in the window to the
// next present, in milliseconds, as the game traced both; -1 when nothing
// showed within five seconds.
double key_to_screen_ms(Game& game, const std::string& key);

// Sends WM_DELETE_WINDOW to a window, as a window manager's close button does.
bool send_delete_window(const std::string& display, unsigned long window);

// A text screen as the terminal keeps it: the first 25 lines of a
// zelko-headless NAME.txt, trailing blanks and trailing empty lines dropped.
std::string terminal_text(const std::string& txt);

// The files delivered with the game, NAME and bytes.
std::vector<std::pair<std::string, std::string>> delivered_files();
// The delivered settings file with the sound switched off: "poissa" has the
// same six bytes as "päällä", so the rest of the file stays as delivered.
std::string quiet_settings();
std::string read_file(const fs::path& path);
void write_bytes(const fs::path& path, std::string_view bytes);
// The names of all that a folder holds, its subfolders' too, relative to it.
std::set<std::string> listing(const fs::path& dir);

}  // namespace zelko::e2e

// Fails the test unless the window comes to show the frame.
#define EXPECT_SCREEN(game, frame, name, ...)                                                 \
    do {                                                                                      \
        ::zelko::e2e::Comparison e2e_cmp_;                                                    \
        EXPECT_TRUE((game).wait_for_screen((frame), e2e_cmp_, (name) __VA_OPT__(,) __VA_ARGS__)) \
            << "the window never showed " << (name) << ": " << e2e_cmp_.wrong << " of "       \
            << e2e_cmp_.checked << " pixels differ; first " << e2e_cmp_.first;                \
    } while (0)
