// The real game in a window killed while it saves its settings again and
// again: the settings are always either the old or the new content, byte for
// byte, the lists untouched, and the next start clears the temporary files a
// killed save left. And a stop signal at any moment of its start ends it with
// status 0.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <random>
#include <set>
#include <string>
#include <thread>

#include "common/program_end.hpp"
#include "e2e/session.hpp"
#include "support/harness.hpp"

namespace zelko::e2e {
namespace {

using Clock = std::chrono::steady_clock;

const std::string quiet_settings = "poissa\r\n 301 \r\npoissa\r\npoissa\r\n";  // sound off: no waits on clicks
const std::string wiping_settings = "poissa\r\n 301 \r\npoissa\r\np\x84\x84ll\x84\r\n";
const std::string played301 =
    "Matti\r\nLiisa\r\nP\x84ivi\r\nAnna-Maija\r\nTuntematon\r\n 5 \r\n 45.3 \r\n 100 \r\n 512.7 \r\n 999.9 \r\n";
const std::string played501 = "A\r\nB\r\nC\r\nD\r\nE\r\n 60 \r\n 61 \r\n 62 \r\n 63 \r\n 64 \r\n";
const std::set<std::string> the_three = {"asetus.dat", "301.dat", "501.dat"};

std::set<std::string> listing(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename().string());
    return names;
}

// From the main menu with the highlight on "Asetukset": the settings saved
// with "Pyyhi tikat" switched. No screen on the way throws keys typed ahead
// away, so the keys can come as fast as the window takes them.
std::vector<std::string> save_cycle() { return {"Return", "Down", "Down", "Down", "Return", "Down", "Return"}; }

// `runs` games, each killed while it saves; every file checked after the
// kill and again after the next start. (60 runs in all, in two tests, so
// that each stays well inside the time a window test may take.)
void kill_runs(int runs) {
    const unsigned seed = std::random_device{}();
    std::mt19937 random(seed);
    auto between = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
    XServer x;
    int corrupt = 0, inside_a_save = 0, left_after_restart = 0, ended_before_kill = 0;
    std::string first_fault;

    for (int run = 0; run < runs; ++run) {
        // Given the game in a window on played lists, pressing keys that save
        // again and again
        Game game(x, GameOptions{{{"asetus.dat", quiet_settings}, {"301.dat", played301}, {"501.dat", played501}}, {}});
        const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        ASSERT_GE(::inotify_add_watch(watch, game.data_dir().c_str(), IN_CREATE), 0);
        std::vector<std::string> keys = {"Down"};
        for (int cycle = 0; cycle < 8; ++cycle) {
            const auto more = save_cycle();
            keys.insert(keys.end(), more.begin(), more.end());
        }
        std::thread presser([&] {
            try {
                game.keys(keys, 15ms);
            } catch (const std::exception&) {
                // the window went away under the keys: that is the point
            }
        });

        // When it is killed with SIGKILL: three in four within 0.5 ms after a
        // random one of its temporary files appears, the others at a random moment
        int creates_left = between(0, 3) != 0 ? between(1, 6) : 0;
        auto kill_at = Clock::now() + std::chrono::milliseconds(creates_left > 0 ? 3000 : between(0, 700));
        while (Clock::now() < kill_at && game.running()) {
            pollfd p{watch, POLLIN, 0};
            ::poll(&p, 1, 2);
            alignas(inotify_event) char events[4096];
            for (ssize_t n; (n = ::read(watch, events, sizeof events)) > 0;) {
                for (char* e = events; e < events + n;) {
                    const auto* event = reinterpret_cast<const inotify_event*>(e);
                    if (event->len > 0 && event->name[0] == '.' && creates_left > 0 && --creates_left == 0) {
                        kill_at = Clock::now() + std::chrono::microseconds(between(0, 500));
                    }
                    e += sizeof(inotify_event) + event->len;
                }
            }
        }
        if (game.running()) {
            ::kill(game.pid(), SIGKILL);
        } else {
            ++ended_before_kill;
        }
        const auto status = game.wait_exit(5s);
        presser.join();
        ::close(watch);

        // Then each file is its old or its new content
        const std::pair<const char*, std::set<std::string>> valid[] = {
            {"asetus.dat", {quiet_settings, wiping_settings}},
            {"301.dat", {played301}},
            {"501.dat", {played501}}};
        for (const auto& [name, contents] : valid) {
            const std::string bytes = fs::exists(game.data_dir() / name) ? game.file(name) : "<missing>";
            if (contents.count(bytes) == 0) {
                ++corrupt;
                if (first_fault.empty()) first_fault = std::string(name) + " holds '" + bytes + "'";
            }
        }
        if (listing(game.data_dir()) != the_three) ++inside_a_save;
        if (!status && first_fault.empty()) first_fault = "the killed game did not end";

        // And the next start on the folder removes what a killed save left
        const fs::path out = game.data_dir().parent_path() / "next";
        fs::create_directories(out);
        std::ofstream(out / "script.txt") << "wait 0.5\n";
        const CommandResult next = zelko::e2e::run(
            {headless_binary().string(), "--dir", game.data_dir().string(), "--out", out.string(),
             (out / "script.txt").string()});
        if (next.status != 3 && first_fault.empty()) first_fault = "the next start ended " + std::to_string(next.status);
        for (const std::string& name : listing(game.data_dir())) {
            if (the_three.count(name) == 0) ++left_after_restart;
        }
    }

    std::printf("window kill runs: %d (seed %u), killed inside a save: %d, ended before the kill: %d, with a corrupt "
                "file: %d, temporary files left after the next start: %d\n",
                runs, seed, inside_a_save, ended_before_kill, corrupt, left_after_restart);
    EXPECT_EQ(corrupt, 0) << first_fault;
    EXPECT_EQ(left_after_restart, 0);
    EXPECT_TRUE(first_fault.empty()) << first_fault;
}

TEST(WindowKill, KilledWhileSavingLeavesEveryFileOldOrNewAndTheNextStartClearsTheRest) { kill_runs(30); }

TEST(WindowKill, ThirtyMoreKilledGamesLeaveEveryFileOldOrNew) { kill_runs(30); }

// Whether the process catches `sig` (its handler installed): main has begun.
bool catches(pid_t pid, int sig) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("SigCgt:", 0) == 0) return (std::stoull(line.substr(7), nullptr, 16) >> (sig - 1)) & 1;
    }
    return false;
}

TEST(WindowKill, AStopSignalAtAnyMomentOfTheStartEndsTheGameWithStatusZero) {
    const unsigned seed = std::random_device{}();
    std::mt19937 random(seed);
    XServer x;
    testing::TempDir data;
    for (const char* name : {"asetus.dat", "301.dat", "501.dat"}) {
        fs::copy_file(source_dir() / "data" / name, data / name);
    }
    const std::string settings = data.read("asetus.dat");
    const int signals[] = {SIGTERM, SIGINT, SIGHUP};
    for (int run = 0; run < 24; ++run) {
        // Given the game starting on a display
        const int sig = signals[run % 3];
        // Half of them within the first 20 ms, when the program has only
        // just begun.
        const int longest = run % 2 == 0 ? 20'000 : 600'000;
        const auto delay = std::chrono::microseconds(std::uniform_int_distribution<int>(0, longest)(random));
        ChildOptions options;
        options.argv = {zelko_binary().string(), "--dir", data.path().string()};
        options.env = {"DISPLAY=" + x.display(), "SDL_AUDIODRIVER=dummy"};
        options.cwd = data.path();
        Child game(options);

        // When a stop signal comes at a random moment of the first 0.6 s of
        // main (which catches the signals first thing): before the folder is
        // entered, before the window, while it opens, or once it shows the title
        const auto deadline = Clock::now() + 10s;
        while (!catches(game.pid(), sig) && Clock::now() < deadline) std::this_thread::sleep_for(50us);
        EXPECT_TRUE(catches(game.pid(), sig)) << "the game never caught signal " << sig << " (seed " << seed << ")";
        std::this_thread::sleep_for(delay);
        game.signal(sig);
        const std::optional<int> status = game.wait_for(10s);

        // Then the game ends with status 0, its files untouched
        EXPECT_EQ(status, exit_code(ExitStatus::normal))
            << "signal " << sig << " after " << delay.count() << " us (seed " << seed << ")";
        EXPECT_EQ(data.read("asetus.dat"), settings);
        EXPECT_EQ(listing(data.path()), the_three);
    }
}

}  // namespace
}  // namespace zelko::e2e
