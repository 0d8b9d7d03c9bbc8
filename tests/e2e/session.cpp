/*
 * Runs the game in a window on its own X server and judges what it shows against pictures the
 * headless runner makes from a script. An XServer must exist before a Game, whose constructor
 * starts the process and returns once the window has the keyboard focus; keys and captures then go
 * through X tools started by XServer::x. Captures are decoded to RGB and compared with indexed
 * frames, while timing is read from trace lines in the game's standard error. Broken tools and
 * unreadable files throw std::runtime_error; waits that run out of time mostly return false.
 */
#include "e2e/session.hpp"

#include <fcntl.h>
#include <png.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "support/harness.hpp"

namespace zelko::e2e {

namespace {

using Clock = std::chrono::steady_clock;

[[noreturn]] void fail(const std::string& what) { throw std::runtime_error(what); }

}  // namespace

void write_bytes(const fs::path& path, std::string_view bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // One check covers a failed open too, since writing to a stream that did not open leaves it in
    // the failed state.
    if (!file) fail("cannot write " + path.string());
}

std::set<std::string> listing(const fs::path& dir) {
    std::set<std::string> names;
    // Subfolders are walked and listed as well. Names are relative to dir, so two listings taken
    // at different moments can be compared directly.
    for (const auto& entry : fs::recursive_directory_iterator(dir)) names.insert(entry.path().lexically_relative(dir).string());
    return names;
}

fs::path zelko_binary() { return ZELKO_E2E_GAME; }
fs::path headless_binary() { return ZELKO_E2E_HEADLESS; }
fs::path source_dir() { return ZELKO_SOURCE_DIR; }

std::string read_file(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) fail("cannot read " + path.string());
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

std::vector<std::pair<std::string, std::string>> delivered_files() {
    std::vector<std::pair<std::string, std::string>> files;
    for (const char* name : {"asetus.dat", "301.dat", "501.dat"}) {
        files.emplace_back(name, read_file(source_dir() / "data" / name));
    }
    return files;
}

std::string quiet_settings() {
    for (const auto& [name, bytes] : delivered_files()) {
        // The first line's text is replaced and everything from its carriage return on is kept, so
        // the other settings stay as delivered. Without a carriage return, substr would throw
        // std::out_of_range.
        if (name == "asetus.dat") return "poissa" + bytes.substr(bytes.find('\r'));
    }
    fail("asetus.dat is not delivered");
}

// ---------------------------------------------------------------------------
// Commands.

CommandResult run(const std::vector<std::string>& argv, const std::vector<std::string>& env, Millis timeout) {
    return testing::run_to_end({.argv = argv, .env = env, .out = Output::pipe(), .err = Output::ours()}, timeout);
}

// ---------------------------------------------------------------------------
// The X server.

XServer::XServer(bool window_manager, int width, int height) : width_(width), height_(height) {
    // Xvfb picks a free display itself.
    xvfb_.emplace(width, height);
    // Set before the first call of x(), which passes it on as DISPLAY.
    display_ = xvfb_->name();

    // The Finnish layout: ä, ö and å are keys of their own.
    if (x({"setxkbmap", "-layout", "fi"}).status != 0) fail("setxkbmap -layout fi failed");

    if (window_manager) {
        wm_.emplace(ChildOptions{.argv = {"matchbox-window-manager", "-use_titlebar", "no", "-use_cursor", "no"},
                                 .env = {"DISPLAY=" + display_}});
        // Ready once it has announced itself on the root window.
        const auto wm_end = Clock::now() + 10s;
        for (;;) {
            const auto r = x({"xprop", "-root", "_NET_SUPPORTING_WM_CHECK"});
            // xprop can exit with 0 although the property is absent, so its output has to name a
            // window id as well.
            if (r.status == 0 && r.out.find("window id") != std::string::npos) break;
            if (Clock::now() > wm_end) fail("the window manager did not start");
            std::this_thread::sleep_for(20ms);
        }
    }
}

XServer::~XServer() {
    // The window manager is a client of the server, so it goes first; resetting both here keeps
    // that order independent of how the members are declared.
    wm_.reset();
    xvfb_.reset();
}

CommandResult XServer::x(const std::vector<std::string>& argv, Millis timeout) const {
    return run(argv, {"DISPLAY=" + display_}, timeout);
}

// ---------------------------------------------------------------------------
// Pictures.

RgbImage decode_xwd(const std::string& bytes) {
    // Header fields are numbered 32-bit words, most significant byte first, whatever the host's
    // order: field 19 is bytes 76 to 79. The bounds check makes a cut-off header throw instead of
    // reading past the string.
    auto u32 = [&](std::size_t field) {
        const std::size_t at = field * 4;
        if (at + 4 > bytes.size()) fail("XWD: short header");
        const auto* p = reinterpret_cast<const unsigned char*>(bytes.data() + at);
        return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
    };
    const std::uint32_t header_size = u32(0), version = u32(1), format = u32(2);
    const std::uint32_t width = u32(4), height = u32(5), byte_order = u32(7);
    const std::uint32_t bits_per_pixel = u32(11), bytes_per_line = u32(12);
    const std::uint32_t masks[3] = {u32(14), u32(15), u32(16)};
    const std::uint32_t ncolors = u32(19);
    if (version != 7 || format != 2 || (bits_per_pixel != 32 && bits_per_pixel != 24)) {
        fail("XWD: not a 24/32-bit ZPixmap picture");
    }
    // The header size includes the window name stored after the fixed fields, and each colour
    // table entry takes 12 bytes: a 107-byte header with 256 colours puts the pixels at 107 + 3072
    // = 3179.
    const std::size_t data = header_size + std::size_t{ncolors} * 12;
    if (data + std::size_t{bytes_per_line} * height > bytes.size()) fail("XWD: short pixel data");
    int shifts[3];
    for (int c = 0; c < 3; ++c) {
        if (masks[c] == 0) fail("XWD: no colour masks");
        // The count of trailing zero bits moves a channel down to bit 0: mask 0x00ff0000 gives 16.
        // A zero mask is refused first because __builtin_ctz(0) is undefined.
        shifts[c] = __builtin_ctz(masks[c]);
    }
    RgbImage image;
    image.width = static_cast<int>(width);
    image.height = static_cast<int>(height);
    image.pixels.resize(std::size_t{width} * height);
    const std::size_t step = bits_per_pixel / 8;
    for (std::uint32_t y = 0; y < height; ++y) {
        // Rows are found by bytes_per_line rather than width times step, as a row may end in
        // padding.
        const auto* row = reinterpret_cast<const unsigned char*>(bytes.data() + data + std::size_t{y} * bytes_per_line);
        for (std::uint32_t x = 0; x < width; ++x) {
            const unsigned char* p = row + x * step;
            std::uint32_t v = 0;
            for (std::size_t i = 0; i < step; ++i) {
                // The byte order applies to the pixel value, not to the header. With four bytes
                // and the most significant first, p[0] is shifted by 24 and p[3] by 0.
                const std::size_t b = byte_order == 0 ? i : step - 1 - i;  // 0: least significant byte first
                v |= std::uint32_t{p[i]} << (8 * b);
            }
            auto channel = [&](int c) { return static_cast<std::uint8_t>((v & masks[c]) >> shifts[c]); };
            image.pixels[std::size_t{y} * width + x] = {channel(0), channel(1), channel(2)};
        }
    }
    return image;
}

RgbImage read_rgb_png(const fs::path& path) {
    png_image png{};
    // libpng's simplified reader wants the version set in an otherwise zeroed structure before the
    // file is opened.
    png.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&png, path.c_str()) == 0) fail("cannot read " + path.string() + ": " + png.message);
    // Chosen between the two read calls, this makes libpng convert palette or grey pictures to
    // three bytes a pixel. PNG_IMAGE_SIZE depends on it, so the buffer can be sized only
    // afterwards.
    png.format = PNG_FORMAT_RGB;
    std::vector<std::uint8_t> buffer(PNG_IMAGE_SIZE(png));
    if (png_image_finish_read(&png, nullptr, buffer.data(), 0, nullptr) == 0) {
        fail("cannot decode " + path.string() + ": " + png.message);
    }
    RgbImage image;
    image.width = static_cast<int>(png.width);
    image.height = static_cast<int>(png.height);
    image.pixels.resize(buffer.size() / 3);
    for (std::size_t i = 0; i < image.pixels.size(); ++i) image.pixels[i] = {buffer[3 * i], buffer[3 * i + 1], buffer[3 * i + 2]};
    return image;
}

Area area_4x3(int w, int h) {
    Area a;
    // Compares w/h with 4/3 without fractions. A 1920x1080 window is wider: the area is 1440x1080
    // at x 240. A 1280x1024 window is not: the area is 1280x960 at y 32.
    if (w * 3 > h * 4) {
        a.h = h;
        a.w = h * 4 / 3;
    } else {
        a.w = w;
        a.h = w * 3 / 4;
    }
    a.x = (w - a.w) / 2;
    a.y = (h - a.h) / 2;
    return a;
}

Comparison compare(const RgbImage& window, const png::IndexedImage& frame, const Part& part) {
    Comparison result;
    // The walk goes over window pixels, each mapped back to the frame, so a window of another size
    // than the frame can be compared too.
    const Area a = area_4x3(window.width, window.height);
    if (frame.width <= 0 || frame.height <= 0 || a.w <= 0 || a.h <= 0) {
        result.first = "nothing to compare";
        return result;
    }
    auto colour = [&](int x, int y) {
        const std::size_t i = frame.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(frame.width) + static_cast<std::size_t>(x)];
        return Rgb{frame.palette[3 * i], frame.palette[3 * i + 1], frame.palette[3 * i + 2]};
    };
    auto hex = [](Rgb c) {
        char s[16];
        std::snprintf(s, sizeof s, "#%02x%02x%02x", c.r, c.g, c.b);
        return std::string(s);
    };
    // The frame pixels a window coordinate may show on one axis: the one
    // it falls in and, near an edge, the neighbour across it.
    auto axis = [](int i, int area_origin, int area_size, int frame_size, int out[2]) {
        // The pixel's centre is mapped, hence the 0.5. At three times the frame's size, pixel 4
        // gives s = 1.5 and shows frame pixel 1 alone; pixel 3 gives 1.17 and may also show 0;
        // pixel 5 gives 1.83 and may also show 2. At equal size the fraction is 0.5, so each pixel
        // must match exactly.
        const double s = (i - area_origin + 0.5) * frame_size / area_size;
        const int p = std::clamp(static_cast<int>(std::floor(s)), 0, frame_size - 1);
        const double f = s - p;
        out[0] = p;
        int n = 1;
        // The two conditions exclude each other, so out needs no more than two entries. The
        // frame's outer edges have no neighbour to add.
        if (f < 0.3 && p > 0) out[n++] = p - 1;
        if (f > 0.7 && p + 1 < frame_size) out[n++] = p + 1;
        return n;
    };
    auto note = [&](int x, int y, const std::string& what) {
        // Each mismatch is counted, but just the first is described, which keeps the message short
        // when a whole screen differs.
        if (result.wrong++ == 0) result.first = "window pixel (" + std::to_string(x) + "," + std::to_string(y) + ") " + what;
    };
    // The black bars around the 4:3 area belong to no part of the frame, so they are checked only
    // when the part covers all of it.
    const bool whole = part.x <= 0 && part.y <= 0 && part.x + part.w >= frame.width && part.y + part.h >= frame.height;
    auto in_part = [&](int fx, int fy) { return fx >= part.x && fx < part.x + part.w && fy >= part.y && fy < part.y + part.h; };
    for (int y = 0; y < window.height; ++y) {
        for (int x = 0; x < window.width; ++x) {
            const Rgb got = window.at(x, y);
            if (x < a.x || x >= a.x + a.w || y < a.y || y >= a.y + a.h) {
                if (!whole) continue;
                ++result.checked;
                if (!(got == Rgb{})) note(x, y, "outside the 4:3 area is " + hex(got) + ", not black");
                continue;
            }
            int xs[2], ys[2];
            const int nx = axis(x, a.x, a.w, frame.width, xs);
            const int ny = axis(y, a.y, a.h, frame.height, ys);
            // An edge pixel counts only if every frame pixel it may show lies in the part;
            // otherwise a change just outside the part could blend in and fail the comparison.
            bool inside = true;
            for (int i = 0; i < nx; ++i)
                for (int j = 0; j < ny; ++j) inside = inside && in_part(xs[i], ys[j]);
            if (!inside) continue;
            ++result.checked;
            const Rgb want = colour(xs[0], ys[0]);
            if (nx == 1 && ny == 1) {
                if (!(got == want)) {
                    note(x, y, "(frame " + std::to_string(xs[0]) + "," + std::to_string(ys[0]) + ") is " + hex(got) +
                                   ", not " + hex(want));
                }
                continue;
            }
            // The bounds start inverted so that the first colour sets both. They end as the lowest
            // and highest value of each channel among the two or four candidate pixels, the range
            // a blend of them falls in.
            Rgb lo{255, 255, 255}, hi{0, 0, 0};
            for (int i = 0; i < nx; ++i) {
                for (int j = 0; j < ny; ++j) {
                    const Rgb c = colour(xs[i], ys[j]);
                    lo = {std::min(lo.r, c.r), std::min(lo.g, c.g), std::min(lo.b, c.b)};
                    hi = {std::max(hi.r, c.r), std::max(hi.g, c.g), std::max(hi.b, c.b)};
                }
            }
            // One step of slack on each side allows for rounding in the scaling: between #000000
            // and #aaaaaa, #ababab still passes. The parameters are int, so adding 1 to 255 does
            // not wrap.
            auto within = [](int v, int l, int h) { return v + 1 >= l && v <= h + 1; };
            if (!within(got.r, lo.r, hi.r) || !within(got.g, lo.g, hi.g) || !within(got.b, lo.b, hi.b)) {
                note(x, y, "(edge of frame " + std::to_string(xs[0]) + "," + std::to_string(ys[0]) + ") is " + hex(got) +
                               ", outside " + hex(lo) + ".." + hex(hi));
            }
        }
    }
    return result;
}

// ---------------------------------------------------------------------------
// The headless runner.

namespace {

// A scratch folder per run, kept until the test ends (shots are read later).
std::vector<std::shared_ptr<testing::TempDir>>& scratch() {
    // Created on first use and kept until the process ends. HeadlessRun and Game hold plain paths
    // into these folders, so the folders have to outlast the functions that make them.
    static std::vector<std::shared_ptr<testing::TempDir>> dirs;
    return dirs;
}

}  // namespace

HeadlessRun headless(const std::string& script, const std::vector<std::pair<std::string, std::string>>& files) {
    auto dir = std::make_shared<testing::TempDir>();
    scratch().push_back(dir);
    const fs::path data = dir->path() / "data";
    fs::create_directory(data);
    // The delivered files go in first so that a file of the same name given by the caller replaces
    // its delivered version.
    for (const auto& [name, bytes] : delivered_files()) write_bytes(data / name, bytes);
    for (const auto& [name, bytes] : files) write_bytes(data / name, bytes);
    write_bytes(dir->path() / "script.txt", script);
    HeadlessRun result;
    result.out = dir->path() / "out";
    result.data = data;
    // The call waits for the runner to end, so its shots are finished before anyone reads them.
    const CommandResult r = run({headless_binary().string(), "--dir", data.string(), "--out", result.out.string(),
                                 (dir->path() / "script.txt").string()},
                                {}, 60s);
    // The status is handed on unchecked; a test that depends on how the run ended has to look at
    // it itself.
    result.status = r.status;
    return result;
}

png::IndexedImage HeadlessRun::shot(const std::string& name) const { return png::read_indexed(out / (name + ".png")); }
std::string HeadlessRun::text(const std::string& name) const { return read_file(out / (name + ".txt")); }

std::string terminal_text(const std::string& txt) {
    std::istringstream lines(txt);
    std::vector<std::string> rows;
    std::string line;
    // At most 25 rows are taken. Trailing spaces go first, so that a row of spaces counts as empty
    // when the empty rows at the end are dropped; empty rows in between stay. "A  ", "", "B", "  "
    // becomes "A\n\nB\n".
    while (rows.size() < 25 && std::getline(lines, line)) {
        while (!line.empty() && line.back() == ' ') line.pop_back();
        rows.push_back(line);
    }
    while (!rows.empty() && rows.back().empty()) rows.pop_back();
    std::string text;
    for (const std::string& row : rows) text += row + "\n";
    return text;
}

// ---------------------------------------------------------------------------
// The game.

namespace {

fs::path failure_dir() { return ZELKO_E2E_FAILURES; }

std::shared_ptr<testing::TempDir> new_root() {
    auto dir = std::make_shared<testing::TempDir>();
    // The list shares ownership, so the folder remains after the constructor of Game has dropped
    // the returned pointer and kept just the path.
    scratch().push_back(dir);
    return dir;
}

}  // namespace

Game::Game(const XServer& x, GameOptions options, const GameStart& start) : x_(x) {
    root_ = new_root()->path();
    // A given data home lets a second game start on what an earlier one left; otherwise each game
    // gets an empty one of its own.
    xdg_ = start.xdg_data_home.empty() ? root_ / "xdg" : start.xdg_data_home;
    data_ = start.player_folder ? xdg_ / "zelko" : root_ / "data";
    // A player's folder given is played in as it stands.
    if (!start.player_folder || start.xdg_data_home.empty()) {
        fs::create_directories(data_);
        for (const auto& [name, bytes] : delivered_files()) write_bytes(data_ / name, bytes);
        // Written after the delivered files, so the caller's version of a name wins.
        for (const auto& [name, bytes] : options.files) write_bytes(data_ / name, bytes);
    }

    fs::create_directories(home());
    std::vector<std::string> env = {"DISPLAY=" + x.display(), "SDL_AUDIODRIVER=disk",
                                    "SDL_DISKAUDIOFILE=" + audio_file().string(), "ZELKO_TRACE_PRESENTS=1",
                                    "HOME=" + home().string(), "XDG_CONFIG_HOME=" + config_home().string()};
    env.insert(env.end(), options.env.begin(), options.env.end());
    std::vector<std::string> argv = {zelko_binary().string()};
    // The two ways of naming the folder are kept apart: a player's folder is found by the game
    // through XDG_DATA_HOME, any other is given outright with --dir.
    if (start.player_folder) {
        env.push_back("XDG_DATA_HOME=" + xdg_.string());
    } else {
        argv.insert(argv.end(), {"--dir", data_.string()});
    }
    argv.insert(argv.end(), start.args.begin(), start.args.end());
    // Output goes to files so that it can be read again and again while the game runs, with no
    // pipe to drain. The working folder is the data folder, so a relative argument such as
    // "--record run.zrp" ends up there.
    process_.emplace(ChildOptions{.argv = argv,
                                  .env = env,
                                  .cwd = data_,
                                  .out = Output::into(root_ / "stdout.txt"),
                                  .err = Output::into(root_ / "stderr.txt")});

    const auto end = Clock::now() + 15s;
    while (window_.empty()) {
        const auto r = x.x({"xdotool", "search", "--onlyvisible", "--pid", std::to_string(pid())});
        // xdotool prints one window id a line and may find several; the first is used from here
        // on.
        if (r.status == 0 && !r.out.empty()) window_ = r.out.substr(0, r.out.find('\n'));
        if (!window_.empty()) break;
        // Looked at before the deadline, so a game that ended early is reported with its own error
        // text and without waiting out the 15 seconds.
        if (!process_->running()) fail("the game ended before it showed a window: " + stderr_text());
        if (Clock::now() > end) fail("the game showed no window");
        std::this_thread::sleep_for(20ms);
    }
    // Keys go where the keyboard focus is.
    if (x.x({"xdotool", "windowfocus", "--sync", window_}, 10s).status != 0) {
        fail("the game's window never took the keyboard focus");
    }
}

Game::~Game() { process_.reset(); }

void Game::keys(const std::vector<std::string>& names, Millis delay) {
    // No window is named, so the keys go to whichever window has the focus, which the constructor
    // gave to the game. One xdotool call sends the whole list, with delay between the keys.
    std::vector<std::string> argv = {"xdotool", "key", "--clearmodifiers", "--delay", std::to_string(delay.count())};
    argv.insert(argv.end(), names.begin(), names.end());
    const auto r = x_.x(argv);
    if (r.status != 0) fail("xdotool key failed");
}

void Game::type(const std::string& utf8) {
    const auto r = x_.x({"xdotool", "type", "--delay", "60", utf8});
    if (r.status != 0) fail("xdotool type failed");
}

namespace {
// The raw dump behind the latest capture, kept for wait_for_screen to save on failure. It is
// shared by all games on the same thread, so a capture of another game replaces it.
thread_local std::string last_xwd;
}

RgbImage Game::capture() const {
    const auto r = x_.x({"xwd", "-id", window_, "-silent"});
    if (r.status != 0 || r.out.empty()) fail("xwd failed");
    last_xwd = r.out;
    return decode_xwd(r.out);
}

std::string Game::title() const {
    const auto r = x_.x({"xdotool", "getwindowname", window_});
    if (r.status != 0) fail("xdotool getwindowname failed");
    return r.out.substr(0, r.out.find('\n'));
}

std::pair<int, int> Game::size() const {
    // The size is taken from a full capture, so asking for it costs as much as a picture and also
    // replaces last_xwd.
    const RgbImage image = capture();
    return {image.width, image.height};
}

bool Game::wait_for_screen(const png::IndexedImage& frame, Comparison& last, const std::string& name, const Part& part,
                           Millis timeout) {
    const auto end = Clock::now() + timeout;
    for (;;) {
        last = compare(capture(), frame, part);
        if (last.ok()) return true;
        // Time is checked after the comparison, so at least one look is taken even with a timeout
        // of zero. A game that has ended cannot change its screen any more, so waiting stops there
        // too.
        if (Clock::now() > end || !process_->running()) break;
        std::this_thread::sleep_for(40ms);
    }
    // An error in making the folder is passed over here because write_bytes throws if the folder
    // cannot be used.
    std::error_code ignored;
    fs::create_directories(failure_dir(), ignored);
    // Still the dump that was compared last, since no capture comes in between; last describes
    // this same picture.
    write_bytes(failure_dir() / (name + ".xwd"), last_xwd);
    png::write_indexed(failure_dir() / (name + "-expected.png"), frame);
    return false;
}

void Game::close_window() const {
    // xdotool gives the window id in decimal, which std::stoul turns into the number the call
    // takes.
    if (!send_delete_window(x_.display(), std::stoul(window_))) fail("cannot open the display");
}

bool wait_until_changed(Game& game, const png::IndexedImage& frame, const Part& part, Millis timeout) {
    const auto end = Clock::now() + timeout;
    // Here a match means waiting on: the first capture that differs from the frame within the part
    // ends the loop with true.
    while (compare(game.capture(), frame, part).ok()) {
        if (Clock::now() > end) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

bool wait_for_aiming(Game& game, const png::IndexedImage& aiming, const png::IndexedImage& before) {
    Comparison ignored;
    // The message lines must first match the aiming picture; then the time field must stop looking
    // as it did before. If the first wait fails, the second is not started.
    return game.wait_for_screen(aiming, ignored, "aiming", message_lines) &&
           wait_until_changed(game, before, time_field);
}

std::string Game::stdout_text() const { return read_file(root_ / "stdout.txt"); }
std::string Game::stderr_text() const { return read_file(root_ / "stderr.txt"); }
std::string Game::file(const std::string& name) const { return read_file(data_ / name); }

double key_to_screen_ms(Game& game, const std::string& key) {
    // Counted before the key is sent, so that arrivals[seen] is the first arrival after it.
    // Counting afterwards could include this very key and wait for one that never comes.
    const std::size_t seen = game.trace().arrivals.size();
    game.key(key);
    double ms = -1;
    poll_until(
        [&] {
            const Game::Trace t = game.trace();
            if (t.arrivals.size() <= seen) return false;
            for (const double p : t.presents) {
                // Earlier presents cannot show the key's effect. With an arrival at 12.500 and
                // presents at 12.490 and 12.516, the answer is about 16 ms; it stays -1 if none
                // follows within 5 seconds.
                if (p >= t.arrivals[seen]) {
                    ms = (p - t.arrivals[seen]) * 1000;
                    return true;
                }
            }
            return false;
        },
        5s);
    return ms;
}

Game::Trace Game::trace() const {
    Trace t;
    // Whole lines only: the game may be writing the last one.
    std::string text = stderr_text();
    // A line cut off at "at 3." would be read as a wrong time. Without any line end yet, the whole
    // text is dropped and the trace is empty.
    text.erase(text.rfind('\n') == std::string::npos ? 0 : text.rfind('\n') + 1);
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        // zelko-trace: WHAT at SECONDS ...
        const auto at = line.find(" at ");
        if (at == std::string::npos) continue;
        char* detail = nullptr;
        // The 4 skips " at ". strtod leaves detail just after the number, pointing into line, so
        // it is valid only until the next getline.
        const double time = std::strtod(line.c_str() + at + 4, &detail);
        // WHAT, or WHAT and a number ("present 12")
        const std::string what = line.substr(0, at);
        auto is = [&](const std::string& name) {
            const std::string prefix = "zelko-trace: " + name;
            // The name must be the whole text or be followed by a space: "present 12" counts as
            // "present", but a longer word starting the same way does not.
            return what == prefix || what.rfind(prefix + " ", 0) == 0;
        };
        if (is("present")) t.presents.push_back(time);
        if (is("key taken")) t.takes.push_back(time);
        if (is("key arrived")) t.arrivals.push_back(time);
        if (is("key wait")) t.key_waits.push_back(time);
        if (is("hold")) t.holds.push_back(time);
        if (is("audio device opened")) {
            t.audio_opens.push_back(time);
            t.audio_formats.emplace_back(detail);
        }
        if (is("audio device rests")) t.audio_rests.push_back(time);
        if (is("sound starts")) t.sound_starts.push_back(time);
        if (is("sound ends")) t.sound_ends.push_back(time);
    }
    return t;
}

double epoch_now() {
    // Wall-clock time, for setting against times of day kept elsewhere; the waits in this code use
    // the steady clock, which clock changes do not move.
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

bool poll_until(const std::function<bool()>& done, Millis timeout) {
    const auto end = Clock::now() + timeout;
    for (;;) {
        // The condition is tried before the time is checked, so it runs at least once and a
        // success after the deadline still counts. A slow condition can overrun the timeout, as
        // nothing interrupts it.
        if (done()) return true;
        if (Clock::now() > end) return false;
        std::this_thread::sleep_for(10ms);
    }
}

bool wait_for_trace(const Game& game, const std::function<bool(const Game::Trace&)>& done, Game::Trace& last,
                    Millis timeout) {
    return poll_until(
        [&] {
            // Updated at each look, so after a timeout the caller can still inspect the latest
            // trace.
            last = game.trace();
            return done(last);
        },
        timeout);
}

}  // namespace zelko::e2e
