// Damaged and odd files through the real start-up and the TOP-5 screen. Each
// either reads by the item rules (the program validates little) or ends in a
// clear fatal report; none crashes, hangs or changes a file.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <set>
#include <string>

#include "common/cp437.hpp"
#include "common/program_end.hpp"
#include "device/machine.hpp"
#include "program/state.hpp"
#include "shell/shell.hpp"
#include "support/harness.hpp"

namespace zelko {
using namespace program;
namespace {

using testing::key_script;
using testing::run_main;
using testing::TempDir;
namespace fs = std::filesystem;
using namespace std::string_literals;

const std::string settings = "p\x84\x84ll\x84\r\n 301 \r\np\x84\x84ll\x84\r\npoissa\r\n";
const std::string played301 =
    "Matti\r\nLiisa\r\nP\x84ivi\r\nAnna-Maija\r\nTuntematon\r\n 5 \r\n 45.3 \r\n 100 \r\n 512.7 \r\n 999.9 \r\n";
const std::string played501 = "A\r\nB\r\nC\r\nD\r\nE\r\n 60 \r\n 61 \r\n 62 \r\n 63 \r\n 64 \r\n";

// A played list with its fifth time line replaced.
std::string fifth_time(const std::string& line) {
    return "A\r\nB\r\nC\r\nD\r\nE\r\n 60 \r\n 61 \r\n 62 \r\n 63 \r\n" + line + "\r\n";
}

std::string without_last_line(const std::string& file) {
    return file.substr(0, file.rfind("\r\n", file.size() - 3) + 2);
}

std::string lf_only(std::string file) {
    std::string out;
    for (char c : file) {
        if (c != '\r') out.push_back(c);
    }
    return out;
}

// The same 4096 bytes of every value on every run.
std::string garbage() {
    std::mt19937 generator(20260101);
    std::string bytes(4096, '\0');
    for (char& b : bytes) b = static_cast<char>(generator() & 0xFF);
    return bytes;
}

const std::string ten_megabytes(10'000'000, 'x');

enum class Stop { menu, page301, page501 };

struct BadFile {
    const char* what;
    const char* file;
    std::string bytes;
    Stop stop;                 // where the run stops to be looked at
    const char* report;        // the fatal report's message, or nullptr when the run goes on
    const char* shown;         // a text on the screen where it stops (nullptr: none checked)
    std::function<void()> also = {};  // further checks of the settings read
    // Makes something other than a file of `bytes` at the path (a FIFO, a
    // link ...), and tells afterwards that it is still as made.
    std::function<void(const fs::path&)> make = {};
    std::function<bool(const fs::path&)> kept = {};
};

// A link to `target`, kept when it is still that link.
BadFile linked(const char* what, const char* file, const char* target, Stop stop, const char* report) {
    return {what, file, "", stop, report, nullptr, {},
            [target](const fs::path& p) { fs::create_symlink(target, p); },
            [target](const fs::path& p) { return fs::is_symlink(p) && fs::read_symlink(p) == target; }};
}

// A regular file of `bytes` made `size` bytes long with NUL bytes (sparse).
std::function<void(const fs::path&)> stretched(std::string bytes, off_t size) {
    return [bytes, size](const fs::path& p) {
        std::ofstream(p, std::ios::binary) << bytes;
        ASSERT_EQ(::truncate(p.c_str(), size), 0);
    };
}

std::function<bool(const fs::path&)> of_size(off_t size) {
    return [size](const fs::path& p) { return fs::is_regular_file(p) && fs::file_size(p) == static_cast<std::uintmax_t>(size); };
}

constexpr off_t gigabyte = off_t{1} << 30;

bool on_screen(const std::string& text) {
    for (int row = 1; row <= device::text_rows(); ++row) {
        if (device::row_text(row).find(text) != std::string::npos) return true;
    }
    return false;
}

std::string screen() {
    std::string rows;
    for (int row = 1; row <= device::text_rows(); ++row) rows += cp437::to_utf8(device::row_text(row)) + "|\n";
    return rows;
}

std::set<std::string> listing(const TempDir& dir) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir.path())) names.insert(entry.path().filename().string());
    return names;
}

void expect_settings(const std::string& s, float mode, const std::string& top5, const std::string& wipe) {
    EXPECT_EQ(sound, s);
    EXPECT_EQ(gamemode, mode);
    EXPECT_EQ(showtop5, top5);
    EXPECT_EQ(wipemarks, wipe);
}

const std::string on = "p\x84\x84ll\x84";

TEST(BadFiles, EachReadsByTheItemRulesOrEndsInAClearReportAndNoFileChanges) {
    const BadFile cases[] = {
        // asetus.dat, read at start-up
        {"empty settings", "asetus.dat", "", Stop::menu, "Input past end of file", nullptr},
        {"settings a line short", "asetus.dat", without_last_line(settings), Stop::menu, "Input past end of file",
         nullptr},
        {"settings with LF line ends", "asetus.dat", lf_only(settings), Stop::menu, nullptr, "PÄÄVALIKKO:",
         [] { expect_settings(on, 301, on, "poissa"); }},
        {"settings without the final line end", "asetus.dat", settings.substr(0, settings.size() - 2), Stop::menu,
         nullptr, "PÄÄVALIKKO:", [] { expect_settings(on, 301, on, "poissa"); }},
        {"settings with a 10 MB line", "asetus.dat", ten_megabytes + "\r\n" + settings, Stop::menu,
         "Line buffer overflow", nullptr},
        {"settings of binary garbage", "asetus.dat", garbage(), Stop::menu, "Input past end of file", nullptr},
        {"settings with NUL bytes", "asetus.dat", "p\0\0ll\0\r\n 3\0\r\n\0\r\npoissa\r\n"s,
         Stop::menu, nullptr, "PÄÄVALIKKO:",
         [] { expect_settings("p\0\0ll\0"s, 3, "\0"s, "poissa"); }},
        {"settings in UTF-8 run as off", "asetus.dat", "päällä\r\n 301 \r\npäällä\r\npäällä\r\n", Stop::menu, nullptr,
         "PÄÄVALIKKO:",
         [] {
             EXPECT_FALSE(ison(sound));
             EXPECT_FALSE(ison(showtop5));
             EXPECT_EQ(sound, "p\xC3\xA4\xC3\xA4ll\xC3\xA4");
         }},
        {"a game mode that is no number", "asetus.dat", on + "\r\nkolmesataa\r\n" + on + "\r\npoissa\r\n", Stop::menu,
         nullptr, "PÄÄVALIKKO:", [] { expect_settings(on, 0, on, "poissa"); }},
        {"a huge game mode", "asetus.dat", on + "\r\n 1E+30 \r\n" + on + "\r\npoissa\r\n", Stop::menu, nullptr,
         "PÄÄVALIKKO:", [] { EXPECT_EQ(gamemode, 1e30f); }},
        {"a game mode beyond a float", "asetus.dat", on + "\r\n 1E+39 \r\n" + on + "\r\npoissa\r\n", Stop::menu,
         "Overflow", nullptr},
        {"a negative game mode", "asetus.dat", on + "\r\n-501 \r\n" + on + "\r\npoissa\r\n", Stop::menu, nullptr,
         "PÄÄVALIKKO:", [] { EXPECT_EQ(gamemode, -501.0f); }},
        {"a NaN game mode", "asetus.dat", on + "\r\nNaN\r\n" + on + "\r\npoissa\r\n", Stop::menu, nullptr,
         "PÄÄVALIKKO:", [] { EXPECT_EQ(gamemode, 0.0f); }},

        // 301.dat and 501.dat, read by the TOP-5 screen
        {"empty 301 list", "301.dat", "", Stop::page301, "Input past end of file", nullptr},
        {"301 list a line short", "301.dat", without_last_line(played301), Stop::page301, "Input past end of file",
         nullptr},
        {"501 list a line short", "501.dat", without_last_line(played501), Stop::page501, "Input past end of file",
         nullptr},
        {"301 list with LF line ends", "301.dat", lf_only(played301), Stop::page301, nullptr, "Anna-Maija  512.7 sek."},
        {"501 list without the final line end", "501.dat", played501.substr(0, played501.size() - 2), Stop::page501,
         nullptr, "E            64.0 sek."},
        {"301 list with a 10 MB name", "301.dat", ten_megabytes + "\r\n" + played301, Stop::page301,
         "Line buffer overflow", nullptr},
        {"501 list with a 10 MB time", "501.dat", fifth_time(std::string(10'000'000, '9')), Stop::page501,
         "Line buffer overflow", nullptr},
        {"301 list of binary garbage", "301.dat", garbage(), Stop::page301, "Input past end of file", nullptr},
        {"501 list with NUL bytes", "501.dat", "A\0\r\nB\r\nC\r\nD\r\nE\r\n 60 \r\n 61 \r\n 62 \r\n 63 \r\n 6\0 4\r\n"s,
         Stop::page501, nullptr, "E             6.0 sek."},
        {"a time that is no number", "501.dat", fifth_time("kuusikymment\x84"), Stop::page501, nullptr,
         "E             0.0 sek."},
        {"a huge time", "501.dat", fifth_time(" 1E+30 "), Stop::page501, nullptr, "%1000000015047466219876688855040.0"},
        {"a time beyond a float", "501.dat", fifth_time("-3.5E+38"), Stop::page501, "Overflow", nullptr},
        {"a negative time", "501.dat", fifth_time("-12.5"), Stop::page501, nullptr, "E           -12.5 sek."},
        {"a NaN time", "501.dat", fifth_time("NaN"), Stop::page501, nullptr, "E             0.0 sek."},

        // Things that are no regular file, and files far beyond any list
        {"a FIFO as the settings", "asetus.dat", "", Stop::menu, "Path/File access error", nullptr, {},
         [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0); },
         [](const fs::path& p) { return fs::is_fifo(p); }},
        {"a FIFO as the 301 list", "301.dat", "", Stop::page301, "Path/File access error", nullptr, {},
         [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0); },
         [](const fs::path& p) { return fs::is_fifo(p); }},
        linked("the 301 list a link to /dev/zero", "301.dat", "/dev/zero", Stop::page301, "Path/File access error"),
        linked("the settings a link to /proc/self/mem (EIO)", "asetus.dat", "/proc/self/mem", Stop::menu,
               "Device I/O error"),
        linked("the 501 list a link to /proc/self/mem (EIO)", "501.dat", "/proc/self/mem", Stop::page501,
               "Device I/O error"),
        {"a gigabyte of NUL bytes as the 301 list", "301.dat", "", Stop::page301, "Line buffer overflow", nullptr, {},
         stretched("", gigabyte), of_size(gigabyte)},
        {"the 301 list, then a gigabyte beyond the size cap", "301.dat", "", Stop::page301, nullptr,
         "Anna-Maija  512.7 sek.", {}, stretched(played301, gigabyte), of_size(gigabyte)},
    };
    const std::string to_top5 = key_script({"down", "down", "down", "enter"});
    for (const BadFile& c : cases) {
        SCOPED_TRACE(c.what);
        // Given the three files with one of them damaged
        TempDir dir;
        dir.write("asetus.dat", settings);
        dir.write("301.dat", played301);
        dir.write("501.dat", played501);
        if (c.make) {
            fs::remove(dir / c.file);
            c.make(dir / c.file);
        } else {
            dir.write(c.file, c.bytes);
        }

        // When the program starts and moves the menu cursor, or shows the
        // TOP-5 lists up to the page of the damaged one; then gets a key
        std::string script = key_script({"down"});
        if (c.stop != Stop::menu) script = to_top5;
        if (c.stop == Stop::page501) script += "key a\nwait 0.5\n";
        if (c.report != nullptr) script += "key a\nwait 0.5\n";
        ::testing::internal::CaptureStderr();
        const auto run = run_main(script, dir.path());
        const std::string errors = ::testing::internal::GetCapturedStderr();

        // Then the run either goes on as the items read, or ends in the
        // report naming the file; every file is as it was
        if (c.report != nullptr) {
            EXPECT_EQ(run.status, exit_code(ExitStatus::fatal_error));
            EXPECT_TRUE(on_screen(c.report)) << c.report;
            EXPECT_NE(errors.find(std::string(c.file) + ": " + c.report), std::string::npos) << errors;
        } else {
            EXPECT_EQ(run.status, exit_code(ExitStatus::script_ended)) << errors;
            // Every key that moved on clicked exactly when the sound setting is "päällä"
            EXPECT_EQ(run.host->sound_log().empty(), !ison(sound));
        }
        if (c.shown != nullptr) {
            EXPECT_TRUE(on_screen(cp437::from_utf8(c.shown))) << c.shown << " not in\n" << screen();
        }
        if (c.also) c.also();
        const std::pair<const char*, std::string> files[] = {
            {"asetus.dat", settings}, {"301.dat", played301}, {"501.dat", played501}};
        for (const auto& [name, before] : files) {
            if (name != std::string(c.file)) {
                EXPECT_EQ(dir.read(name), before) << name;
            } else if (c.kept) {
                EXPECT_TRUE(c.kept(dir / name)) << name;
            } else {
                EXPECT_EQ(dir.read(name), c.bytes) << name;
            }
        }
        EXPECT_EQ(listing(dir), (std::set<std::string>{"asetus.dat", "301.dat", "501.dat"}));
    }
}

TEST(BadFiles, ASecondGameOnTheSameFolderIsRefusedAndWritesNothing) {
    // Given the three files in a folder that another game holds
    TempDir dir;
    dir.write("asetus.dat", settings);
    dir.write("301.dat", played301);
    dir.write("501.dat", played501);
    const int other = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
    // keys that would save the settings and reset the 301 list
    const std::string saves = key_script({"down", "enter", "enter", "up", "enter"}) +
                              key_script({"down", "down", "enter", "N", "a", "a"});

    // When this one starts there
    ::testing::internal::CaptureStderr();
    const auto refused = run_main(saves, dir.path());
    const std::string errors = ::testing::internal::GetCapturedStderr();

    // Then it says so in the fatal report before it reads a byte, and no file changes
    EXPECT_EQ(refused.status, exit_code(ExitStatus::fatal_error));
    EXPECT_TRUE(on_screen("Game already running in this folder")) << screen();
    EXPECT_NE(errors.find(": Game already running in this folder"), std::string::npos) << errors;
    EXPECT_EQ(dir.read("asetus.dat"), settings);
    EXPECT_EQ(dir.read("301.dat"), played301);
    EXPECT_EQ(listing(dir), (std::set<std::string>{"asetus.dat", "301.dat", "501.dat"}));

    // And once the other has ended, two games one after the other both save
    ::close(other);
    EXPECT_EQ(run_main(saves, dir.path()).status, exit_code(ExitStatus::script_ended));
    EXPECT_NE(dir.read("asetus.dat"), settings);
    EXPECT_EQ(run_main(saves, dir.path()).status, exit_code(ExitStatus::script_ended));
    EXPECT_EQ(dir.read("asetus.dat"), settings);  // the sound switched back
    EXPECT_EQ(listing(dir), (std::set<std::string>{"asetus.dat", "301.dat", "501.dat"}));
}

}  // namespace
}  // namespace zelko
