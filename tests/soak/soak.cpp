// zelko-soak: the real program, in-process on the script host, driven by
// random keys through every screen for hours of virtual time.
//
//   zelko-soak [--seed N] [--dir DIR] HOURS
//
// One player folder (DIR, or a fresh temporary one holding the delivered
// files) lives through run after run of the main program. Each run starts
// the program anew and plays a random script of actions: games (a typed
// name, darts aimed with the arrows, an abandoned game or one left to run
// out of time, the TOP-5 lists after it when they are on), visits to the
// settings menu that switch settings, the TOP-5 screen with resets, the
// instruction pages, keys the menus ignore, and now and then "Lopeta". The
// keys follow the screens the script expects; when a dart finishes a game by
// chance the rest of the run's keys land elsewhere, which is random keys all
// the same.
//
// After every run the three files must be valid: the settings four lines of
// known values, each list ten lines of names and ascending times in one of
// the two forms the program writes, no other file in the folder. Any other
// ending (the fatal report, an exception) stops the soak with exit status 1.
// Built with the sanitizers, leaks are reported when it ends.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/cp437.hpp"
#include "device/numbers.hpp"
#include "support/harness.hpp"

namespace {

namespace fs = std::filesystem;
using zelko::testing::run_main;
using zelko::operator""_cp437;

// --- the files --------------------------------------------------------------

// The lines of a file whose every line ends in CR LF, or nullopt.
std::optional<std::vector<std::string>> crlf_lines(const std::string& bytes) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < bytes.size()) {
        const std::size_t end = bytes.find("\r\n", start);
        if (end == std::string::npos) return std::nullopt;
        const std::string line = bytes.substr(start, end - start);
        if (line.find_first_of("\r\n") != std::string::npos) return std::nullopt;
        lines.push_back(line);
        start = end + 2;
    }
    return lines;
}

std::string read_file(const fs::path& path) {
    std::string bytes;
    if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) bytes.append(buffer, n);
        std::fclose(f);
    }
    return bytes;
}

const std::string on = "päällä"_cp437;
const std::string off = "poissa"_cp437;

// What is wrong with the folder's files, or "".
std::string check_files(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename().string());
    if (names != std::set<std::string>{"asetus.dat", "301.dat", "501.dat"}) {
        std::string all;
        for (const std::string& n : names) all += " " + n;
        return "the folder holds:" + all;
    }
    const auto settings = crlf_lines(read_file(dir / "asetus.dat"));
    if (!settings || settings->size() != 4) return "asetus.dat is not four lines";
    for (int i : {0, 2, 3}) {
        if ((*settings)[i] != on && (*settings)[i] != off) return "asetus.dat line " + std::to_string(i + 1);
    }
    if ((*settings)[1] != " 301 " && (*settings)[1] != " 501 ") return "asetus.dat: game mode '" + (*settings)[1] + "'";
    for (const char* list : {"301.dat", "501.dat"}) {
        const auto lines = crlf_lines(read_file(dir / list));
        if (!lines || lines->size() != 10) return std::string(list) + " is not ten lines";
        float previous = 0;
        for (int i = 0; i < 10; ++i) {
            const std::string& line = (*lines)[i];
            if (i < 5) {
                if (line.size() > 10) return std::string(list) + ": name '" + line + "'";
                continue;
            }
            // A time: the reset's text "999.9", or the file number form.
            const auto time = zelko::numbers::parse(line.substr(line.empty() || line[0] != ' ' ? 0 : 1));
            if (!time || *time <= 0 || *time > 999.9f || (line != "999.9" && line != zelko::numbers::standard(*time))) {
                return std::string(list) + ": time line '" + line + "'";
            }
            if (*time < previous) return std::string(list) + ": times out of order";
            previous = *time;
        }
    }
    return "";
}

// --- the scripts ------------------------------------------------------------

struct Counts {
    long runs = 0, exits = 0, games = 0, timeouts = 0, settings_visits = 0, switches = 0, top5_visits = 0,
         resets = 0, instructions = 0, noise = 0, keys = 0;
    long settings_saved = 0, lists_rewritten = 0;  // runs after which the file was another one
    double virtual_seconds = 0;
};

// Writes one run's script, following the screens as the keys move between them.
class ScriptWriter {
public:
    ScriptWriter(std::mt19937_64& random, Counts& counts, bool sound, bool showtop5)
        : random_(random), counts_(counts), sound_(sound), showtop5_(showtop5) {}

    std::string run(int actions) {
        script_ = "wait 1\n";
        row_ = 8;
        for (int i = 0; i < actions; ++i) {
            const int pick = uniform(0, 99);
            if (pick < 30) {
                game();
            } else if (pick < 50) {
                settings();
            } else if (pick < 70) {
                top5();
            } else if (pick < 85) {
                instructions();
            } else if (pick < 96) {
                noise();
            } else {
                go_to(16);
                key("enter", 2);
                ++counts_.exits;
                break;
            }
        }
        return script_;
    }

    bool sound() const { return sound_; }
    bool showtop5() const { return showtop5_; }

private:
    int uniform(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }
    double seconds(double low, double high) { return std::uniform_real_distribution<double>(low, high)(random_); }

    void key(const std::string& name, double wait) {
        char line[64];
        std::snprintf(line, sizeof line, "wait %.3f\n", wait);
        script_ += "key " + name + "\n" + line;
        ++counts_.keys;
    }
    void wait(double s) {
        char line[64];
        std::snprintf(line, sizeof line, "wait %.3f\n", s);
        script_ += line;
    }

    // Moves the main menu's highlight to `target` the short or the long way.
    void go_to(int target) {
        const int down = ((target - row_) / 2 + 5) % 5;
        const bool downwards = uniform(0, 1) == 0;
        const int presses = downwards ? down : (5 - down) % 5;
        for (int i = 0; i < presses; ++i) key(downwards ? "down" : "up", seconds(0.05, 0.4));
        row_ = target;
        key("enter", seconds(0.3, 1.0));
    }

    // A key the menus ignore.
    std::string ignored_key() {
        static const char* const keys[] = {"left", "right", "esc", "backspace", "space", "a", "Z", "7", ".", "ä"};
        return keys[uniform(0, 9)];
    }

    // A key that leaves a TOP-5 page; N or n resets the list and shows it again.
    void top5_page() {
        while (uniform(0, 3) == 0) {
            key(uniform(0, 1) == 0 ? "N" : "n", seconds(0.2, 1.0));
            ++counts_.resets;
        }
        key(ignored_key(), seconds(0.2, 1.0));
    }

    void game() {
        ++counts_.games;
        go_to(8);
        wait(0.5);
        // A name: name characters, blanks, Backspace, arrows (dropped); then
        // one letter, so that Enter takes it.
        static const char* const typed[] = {"a", "M", "ä", "Ö", "å", "5", ".", "space", "backspace", "left", "z", "-"};
        for (int i = uniform(0, 14); i > 0; --i) key(typed[uniform(0, 11)], seconds(0.05, 0.3));
        key("x", 0.2);
        key("enter", 4.5);  // the 3-2-1 countdown
        for (int dart = uniform(1, 15); dart > 0; --dart) {
            for (int i = uniform(0, 6); i > 0; --i) {
                static const char* const arrows[] = {"up", "down", "left", "right"};
                key(arrows[uniform(0, 3)], seconds(0.02, 0.4));
            }
            key("enter", seconds(0.3, 1.6));  // the throw, the marks, a bust or the visit's end
        }
        if (uniform(0, 19) == 0) {
            // Out of time at 1000 seconds, then the prompt's key.
            wait(1001);
            key("space", 1);
            ++counts_.timeouts;
        }
        // Esc twice: a dart's start may flush the first, and a second one
        // after the game only leaves a TOP-5 page or does nothing.
        key("esc", 1);
        key("esc", 1);
        if (showtop5_) {
            key("a", 0.5);
            key("a", 0.5);
        }
        row_ = 8;
    }

    void settings() {
        ++counts_.settings_visits;
        go_to(10);
        int row = 8;
        for (int i = uniform(0, 8); i > 0; --i) {
            const int move = uniform(0, 2);
            if (move == 0) {
                row = row == 16 ? 8 : row + 2;
                key("down", seconds(0.05, 0.4));
            } else if (move == 1) {
                row = row == 8 ? 16 : row - 2;
                key("up", seconds(0.05, 0.4));
            } else if (row != 16) {
                if (row == 8) sound_ = !sound_;
                if (row == 12) showtop5_ = !showtop5_;
                key("enter", seconds(0.1, 0.5));
                ++counts_.switches;
            }
        }
        while (row != 16) {
            row = row == 16 ? 8 : row + 2;
            key("down", seconds(0.05, 0.3));
        }
        key("enter", seconds(0.3, 1.0));
        row_ = 10;
    }

    void top5() {
        ++counts_.top5_visits;
        go_to(14);
        top5_page();
        top5_page();
    }

    void instructions() {
        ++counts_.instructions;
        go_to(12);
        key(ignored_key(), seconds(0.5, 3));
        key(ignored_key(), seconds(0.5, 3));
    }

    void noise() {
        ++counts_.noise;
        for (int i = uniform(1, 6); i > 0; --i) key(ignored_key(), seconds(0.05, 2));
    }

    std::mt19937_64& random_;
    Counts& counts_;
    bool sound_;
    bool showtop5_;
    int row_ = 8;
    std::string script_;
};

// Which file is at `path`: every save puts a new one there (an inode number
// may come back, so the time of its last write goes with it).
std::pair<ino_t, long long> identity(const fs::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return {0, 0};
    return {st.st_ino, static_cast<long long>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec};
}

bool setting_on(const fs::path& dir, std::size_t line) {
    const auto lines = crlf_lines(read_file(dir / "asetus.dat"));
    return lines && lines->size() > line && (*lines)[line] == on;
}

void print_counts(const Counts& c) {
    std::printf(
        "%.2f virtual hours, %ld runs (%ld through Lopeta), %ld keys: %ld games (%ld out of time), %ld settings "
        "visits (%ld switches; file rewritten after %ld runs), %ld TOP-5 visits (%ld resets; a list rewritten after "
        "%ld runs), %ld instruction visits, %ld rounds of ignored keys\n",
        c.virtual_seconds / 3600, c.runs, c.exits, c.keys, c.games, c.timeouts, c.settings_visits, c.switches,
        c.settings_saved, c.top5_visits, c.resets, c.lists_rewritten, c.instructions, c.noise);
    std::fflush(stdout);
}

int usage(const char* program) {
    std::fprintf(stderr, "usage: %s [--seed N] [--dir DIR] HOURS\n", program);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::optional<double> hours;
    std::uint64_t seed = std::random_device{}();
    fs::path dir;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if ((arg == "--seed" || arg == "--dir") && i + 1 < argc) {
            if (arg == "--seed") {
                seed = std::strtoull(argv[++i], nullptr, 10);
            } else {
                dir = argv[++i];
            }
        } else if (!hours) {
            char* end = nullptr;
            hours = std::strtod(argv[i], &end);
            if (end == argv[i] || *end != '\0' || !(*hours > 0)) return usage(argv[0]);
        } else {
            return usage(argv[0]);
        }
    }
    if (!hours) return usage(argv[0]);

    std::optional<zelko::testing::TempDir> scratch;
    if (dir.empty()) {
        scratch.emplace();
        scratch->copy_data();
        dir = scratch->path();
    }
    if (const std::string wrong = check_files(dir); !wrong.empty()) {
        std::fprintf(stderr, "zelko-soak: %s is not a valid player folder: %s\n", dir.c_str(), wrong.c_str());
        return 2;
    }
    std::printf("zelko-soak: %.2f virtual hours in %s, seed %llu\n", *hours, dir.c_str(),
                static_cast<unsigned long long>(seed));

    std::mt19937_64 random(seed);
    Counts counts;
    double next_report = 3600;
    while (counts.virtual_seconds < *hours * 3600) {
        ScriptWriter writer(random, counts, setting_on(dir, 0), setting_on(dir, 2));
        const std::string script = writer.run(std::uniform_int_distribution<int>(5, 40)(random));
        const auto settings_before = identity(dir / "asetus.dat");
        const std::pair<ino_t, long long> lists_before[] = {identity(dir / "301.dat"), identity(dir / "501.dat")};
        int status = -1;
        double elapsed = 0;
        try {
            const auto run = run_main(script, dir);
            status = run.status;
            elapsed = run.host->elapsed();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "zelko-soak: run %ld threw: %s\n", counts.runs + 1, e.what());
            return 1;
        }
        ++counts.runs;
        counts.virtual_seconds += elapsed;
        if (identity(dir / "asetus.dat") != settings_before) ++counts.settings_saved;
        if (identity(dir / "301.dat") != lists_before[0] || identity(dir / "501.dat") != lists_before[1]) {
            ++counts.lists_rewritten;
        }
        const std::string wrong = check_files(dir);
        if ((status != 0 && status != 3) || !wrong.empty()) {
            std::fprintf(stderr, "zelko-soak: run %ld (seed %llu) ended with status %d%s%s\n--- script ---\n%s",
                         counts.runs, static_cast<unsigned long long>(seed), status, wrong.empty() ? "" : ": ",
                         wrong.c_str(), script.c_str());
            print_counts(counts);
            return 1;
        }
        if (counts.virtual_seconds >= next_report && counts.virtual_seconds < *hours * 3600) {
            print_counts(counts);
            while (next_report <= counts.virtual_seconds) next_report += 3600;
        }
    }
    print_counts(counts);
    std::printf("zelko-soak: passed\n");
    return 0;
}
