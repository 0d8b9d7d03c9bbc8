// Whole games on the script host, steered dart by dart.
//
// The generator is fixed and every aiming frame polls the keyboard once, so a
// dart's flight is a function of the keys taken frame by frame. A model of
// the aiming (below) plans each dart for a wanted result; a steering host
// around the script host hands the program one planned key per frame. The
// program's own scoring, screens and files are then checked.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "besttimes/besttimes.hpp"
#include "common/cp437.hpp"
#include "common/program_end.hpp"
#include "device/machine.hpp"
#include "device/numbers.hpp"
#include "game/board.hpp"
#include "game/game.hpp"
#include "host/script/script_host.hpp"
#include "program/state.hpp"
#include "shell/shell.hpp"
#include "support/aiming.hpp"
#include "support/case_names.hpp"
#include "support/harness.hpp"

namespace zelko {
using namespace program;
namespace {

using testing::TempDir;

// ---------------------------------------------------------------------------
// The aiming model: what one dart does under a given key per frame.

using testing::aiming::Flight;
using testing::aiming::Generator;
using testing::aiming::Key;
using testing::aiming::fly;

struct Score {
    float points = 0;
    std::string hitkind;
    bool operator==(const Score&) const = default;
};

Score score_at(float x, float y) {
    Score s{0, "single"};
    float open = 2;
    scorehit(s.points, x, y, s.hitkind, open);
    return s;
}

// What a dart should do: score a given value and kind, or follow fixed keys.
struct Dart {
    std::optional<Score> wanted;
    std::vector<Key> keys;   // used as they are when nothing is wanted
    int min_frames = 0;      // a wanted dart flies at least this many frames
};

Dart single(float v) { return {Score{v, "single"}, {}, 0}; }
Dart dbl(float v) { return {Score{v * 2, "tupla"}, {}, 0}; }
Dart treble(float v) { return {Score{v * 3, "tripla"}, {}, 0}; }
Dart bull() { return {Score{50, "single"}, {}, 0}; }
Dart ring25() { return {Score{25, "single"}, {}, 0}; }
Dart miss() { return {Score{0, "single"}, {}, 0}; }
Dart esc() { return {std::nullopt, {Key::esc}, 0}; }
Dart keys(std::vector<Key> k) { return {std::nullopt, std::move(k), 0}; }

// The shortest plan found that scores `wanted`: a few frames without a key,
// drift presses on x, then on y, frames without a key, then Enter.
std::vector<Key> plan_for(const Generator& g, const Score& wanted, int min_frames) {
    for (int length = 1 + min_frames; length < 200 + min_frames; ++length) {
        for (int wait = 0; wait <= 20; ++wait) {
            for (int cx = -5; cx <= 5; ++cx) {
                for (int cy = -5; cy <= 5; ++cy) {
                    const int idle = length - 1 - wait - std::abs(cx) - std::abs(cy);
                    if (idle < 0) continue;
                    std::vector<Key> plan(static_cast<std::size_t>(wait), Key::none);
                    plan.insert(plan.end(), static_cast<std::size_t>(std::abs(cx)), cx < 0 ? Key::left : Key::right);
                    plan.insert(plan.end(), static_cast<std::size_t>(std::abs(cy)), cy < 0 ? Key::up : Key::down);
                    plan.insert(plan.end(), static_cast<std::size_t>(idle), Key::none);
                    plan.push_back(Key::enter);
                    Generator copy = g;
                    const Flight f = fly(copy, plan);
                    if (score_at(f.x, f.y) == wanted) return plan;
                }
            }
        }
    }
    ADD_FAILURE() << "no plan scores " << wanted.points << " " << wanted.hitkind;
    return {Key::esc};
}

// ---------------------------------------------------------------------------
// The steering host: the script host, plus one planned key per aiming frame.

// The screen and game values right after a throw has been dealt with.
struct AfterThrow {
    Flight hit;
    Score score;
    std::vector<std::string> rows;  // text rows 1-30 as the framebuffer shows them
    float remaining = 0, gameopen = 0;
    double time = 0;                // virtual seconds since the run started
};

class SteeringHost final : public host::Host {
public:
    SteeringHost(const std::string& script, double start_clock, std::vector<Dart> darts)
        : inner_(script, options(start_clock)), darts_(std::move(darts)) {}

    void attach(host::Machine& machine) override {
        machine_ = &machine;
        inner_.attach(machine);
    }
    double time_of_day() override { return inner_.time_of_day(); }
    void on_poll(bool found_key) override {
        inner_.on_poll(found_key);
        ++polls_in_a_row_;
        if (!aiming_) return;
        // A key delivered while the program polls is what this poll finds:
        // one planned key per aiming frame.
        const Key k = plan_[next_key_++];
        post(k);
        if (next_key_ == plan_.size()) {
            aiming_ = false;
            if (k == Key::enter) snapshot_due_ = true;
            if (k == Key::esc) escaped_ = true;
        }
    }
    void on_clock_read(bool unchanged, double next_tick) override {
        inner_.on_clock_read(unchanged, next_tick);
        take_snapshot();
        // The flush of the dart start (100 polls, after a thrown dart's own
        // poll or after the 50 of the visit start) ends at the first frame's
        // clock reading; that frame's poll comes next.
        const bool dart_start = polls_in_a_row_ == 101 || polls_in_a_row_ == 150;
        polls_in_a_row_ = 0;
        if (dart_start && device::mode() == 12 && !escaped_ && dart_no_ < darts_.size()) start_dart();
    }
    void wait_for_key() override {
        take_snapshot();
        if (!first_key_wait_) first_key_wait_ = inner_.elapsed();
        inner_.wait_for_key();
    }
    void queue_tone(double hz, double seconds) override { inner_.queue_tone(hz, seconds); }
    double sound_pending() override { return inner_.sound_pending(); }
    void pause(double seconds) override { inner_.pause(seconds); }
    void sound_note(std::string_view text) override { inner_.sound_note(text); }
    void finish(int status) override { inner_.finish(status); }

    host::ScriptHost& script() { return inner_; }
    const std::vector<AfterThrow>& throws() const { return throws_; }
    std::optional<double> first_key_wait() const { return first_key_wait_; }
    double first_dart_time() const { return first_dart_time_; }

private:
    static host::ScriptOptions options(double start_clock) {
        host::ScriptOptions o;
        o.start_clock = start_clock;
        return o;
    }

    void start_dart() {
        const Dart& dart = darts_[dart_no_++];
        plan_ = dart.wanted ? plan_for(gen_, *dart.wanted, dart.min_frames) : dart.keys;
        Generator after = gen_;
        flight_ = fly(after, plan_);
        gen_ = after;
        if (dart_no_ == 1) first_dart_time_ = inner_.elapsed();
        next_key_ = 0;
        aiming_ = !plan_.empty();
    }

    void take_snapshot() {
        if (!snapshot_due_) return;
        snapshot_due_ = false;
        AfterThrow t;
        t.hit = flight_;
        t.score = score_at(flight_.x, flight_.y);
        for (int row = 1; row <= 30; ++row) t.rows.push_back(device::row_text(row));
        t.remaining = zelko::program::remaining;
        t.gameopen = zelko::program::gameopen;
        t.time = inner_.elapsed();
        throws_.push_back(std::move(t));
    }

    void post(Key k) {
        switch (k) {
        case Key::none: break;
        case Key::up: machine_->post_key(host::key_up); break;
        case Key::down: machine_->post_key(host::key_down); break;
        case Key::left: machine_->post_key(host::key_left); break;
        case Key::right: machine_->post_key(host::key_right); break;
        case Key::enter: machine_->post_key(host::key_enter); break;
        case Key::esc: machine_->post_key(host::key_esc); break;
        }
    }

    host::ScriptHost inner_;
    host::Machine* machine_ = nullptr;
    std::vector<Dart> darts_;
    std::size_t dart_no_ = 0;
    Generator gen_;
    std::vector<Key> plan_;
    std::size_t next_key_ = 0;
    Flight flight_;
    bool aiming_ = false;
    bool snapshot_due_ = false;
    bool escaped_ = false;
    int polls_in_a_row_ = 0;
    std::vector<AfterThrow> throws_;
    std::optional<double> first_key_wait_;
    double first_dart_time_ = 0;
};

struct SteeredRun {
    int status = -1;
    std::unique_ptr<SteeringHost> host;
};

// Like the harness's run_procedure, on a steering host.
SteeredRun run_steered(const std::string& script, std::vector<Dart> darts, const std::function<void()>& body,
                       const std::filesystem::path& dir, double start_clock = 12 * 3600.0) {
    SteeredRun run;
    run.host = std::make_unique<SteeringHost>(script, start_clock, std::move(darts));
    const std::filesystem::path saved = std::filesystem::current_path();
    std::filesystem::current_path(dir);
    device::install(*run.host);
    program::resetvariables();
    try {
        body();
    } catch (const ProgramEnd& end) {
        run.status = exit_code(end.status);
    }
    run.host->finish(run.status);
    std::filesystem::current_path(saved);
    return run;
}

// ---------------------------------------------------------------------------
// Fixtures and helpers.

std::string settings(const char* wipe, const char* sound = "poissa") {
    return cp437::from_utf8(sound) + "\r\n 301 \r\npoissa\r\n" + cp437::from_utf8(wipe) + "\r\n";
}

// A folder with the delivered files and the given settings.
struct GameFolder {
    TempDir dir;
    explicit GameFolder(const std::string& asetus = settings("poissa")) {
        dir.copy_data();
        dir.write("asetus.dat", asetus);
    }
};

// playgame alone, on the game screen and board, from the given score and
// double-in state; the game's values are read back into `out`.
struct GameValues {
    float remaining = 0, elapsed = 0, gameopen = 0;
};

SteeredRun play(GameFolder& folder, float from, float open, std::vector<Dart> darts, GameValues& out,
                const std::string& script = "wait 3000\nkey enter\nwait 1\n", const char* wipe = "poissa",
                const char* sound = "poissa", double start_clock = 12 * 3600.0) {
    return run_steered(
        script, std::move(darts),
        [&] {
            zelko::program::wipemarks = cp437::from_utf8(wipe);
            zelko::program::sound = cp437::from_utf8(sound);
            zelko::program::gamemode = 301;
            gamescreen(zelko::program::gamemode);
            drawboard();
            zelko::program::remaining = from;
            zelko::program::gameopen = open;
            playgame(zelko::program::remaining, zelko::program::elapsed, zelko::program::gameopen, zelko::program::wipemarks, zelko::program::sound,
                     zelko::program::gamemode);
            out = {zelko::program::remaining, zelko::program::elapsed, zelko::program::gameopen};
        },
        folder.dir.path(), start_clock);
}

std::string at(const std::vector<std::string>& rows, int row, int column, int count) {
    return rows[static_cast<std::size_t>(row - 1)].substr(static_cast<std::size_t>(column - 1),
                                                          static_cast<std::size_t>(count));
}

std::string screen(int row, int column, int count) {
    return device::row_text(row).substr(static_cast<std::size_t>(column - 1), static_cast<std::size_t>(count));
}

const std::string blank17(17, ' ');

// The dart mark: a 5x5 white box round the hit, rounded as the screen rounds.
bool mark_at(const Flight& hit) {
    const int x1 = static_cast<int>(std::nearbyint(hit.x - 2)), x2 = static_cast<int>(std::nearbyint(hit.x + 2));
    const int y1 = static_cast<int>(std::nearbyint(hit.y - 2)), y2 = static_cast<int>(std::nearbyint(hit.y + 2));
    for (int y = y1; y <= y2; ++y) {
        for (int x = x1; x <= x2; ++x) {
            if (device::pixel(x, y) != 15) return false;
        }
    }
    return true;
}

// ---------------------------------------------------------------------------
// The tests.

TEST(Game, WholeGameFromTheMenuEntersTheTimeInTheList) {
    // Given the delivered files (reset lists) and a name typed at the prompt
    GameFolder folder;
    const std::string script =
        "wait 0.5\nkey enter\nwait 0.5\ntype Matti\nkey enter\n"
        "wait 2000\nshot finish\nkey enter\nwait 1\n";

    // When the player opens with double 20, scores 240 in trebles, a single
    // 1 and finishes on double 10
    const auto run = run_steered(script,
                                 {dbl(20), treble(20), treble(20), treble(20), treble(20), single(1), dbl(10)},
                                 [] { mainprogram(); }, folder.dir.path());

    // Then the game ended at zero after the seven darts, back at the menu
    ASSERT_EQ(run.status, exit_code(ExitStatus::script_ended));
    const auto& t = run.host->throws();
    ASSERT_EQ(t.size(), 7u);
    EXPECT_EQ(t[0].remaining, 261);
    EXPECT_EQ(t[4].remaining, 21);
    EXPECT_EQ(t[5].remaining, 20);
    EXPECT_EQ(zelko::program::remaining, 0);
    EXPECT_EQ(device::mode(), 13);
    // the finish screen named the time and the place in the list
    const float time = zelko::program::elapsed;
    EXPECT_GT(time, 5);
    EXPECT_LT(time, 100);
    EXPECT_EQ(time, std::floor(time * 10 + 0.5f) / 10);
    const auto& last = t.back().rows;
    EXPECT_EQ(at(last, 21, 1, 17), " ONNEKSI OLKOON !");
    EXPECT_EQ(at(last, 22, 1, 17), "Aikaa kului" + numbers::standard(time) + std::string(6 - numbers::standard(time).size(), ' '));
    EXPECT_EQ(at(last, 23, 1, 17), "    sekuntia.    ");
    EXPECT_EQ(at(last, 25, 1, 17), "  Paina jotain   ");
    EXPECT_EQ(at(last, 26, 1, 17), "  näppäintä...   "_cp437);
    EXPECT_EQ(at(last, 28, 1, 17), "Pääsit TOP-5:een!"_cp437);
    // the time is that of the last frame before the throw, counted from the game's start
    EXPECT_NEAR(time, t.back().time - run.host->first_dart_time(), 0.2);
    // and it went to place 1 of 301.dat
    EXPECT_EQ(folder.dir.read("301.dat"),
              "Matti\r\nTuntematon\r\nTuntematon\r\nTuntematon\r\nTuntematon\r\n" + numbers::standard(time) +
                  "\r\n 999.9 \r\n 999.9 \r\n 999.9 \r\n 999.9 \r\n");
}

TEST(Game, DartsBeforeTheOpeningAreShownButNotCounted) {
    // Given a fresh 301 game
    GameFolder folder;
    GameValues v;

    // When a treble 20 and a miss come before the double 20 that opens, then a single 5
    const auto run = play(folder, 301, 0, {treble(20), miss(), dbl(20), single(5), esc()}, v);

    // Then only the opening double and what follows it count
    ASSERT_EQ(run.status, -1);
    const auto& t = run.host->throws();
    ASSERT_EQ(t.size(), 4u);
    EXPECT_EQ(at(t[0].rows, 14, 3, 13), " 3 * 20 = 60 ");
    EXPECT_EQ(at(t[0].rows, 8, 9, 5), " 301 ");
    EXPECT_EQ(t[0].gameopen, 0);
    EXPECT_EQ(at(t[1].rows, 16, 3, 4), " 0  ");
    EXPECT_EQ(t[1].remaining, 301);
    // the opening dart itself is subtracted, with the message
    EXPECT_EQ(at(t[2].rows, 18, 3, 13), " 2 * 20 = 40 ");
    EXPECT_EQ(at(t[2].rows, 8, 9, 5), " 261 ");
    EXPECT_EQ(t[2].gameopen, 2);
    EXPECT_EQ(at(t[2].rows, 21, 1, 17), "  PELI AVATTU !  ");
    EXPECT_EQ(at(t[2].rows, 22, 1, 17), " Nyt voit heittää"_cp437);
    EXPECT_EQ(at(t[2].rows, 23, 1, 17), "  minne tahansa. ");
    // the next dart, first of a new visit, clears the message and the visit rows
    EXPECT_EQ(at(t[3].rows, 14, 3, 13), " 5           ");
    EXPECT_EQ(at(t[3].rows, 16, 3, 13), std::string(13, ' '));
    EXPECT_EQ(at(t[3].rows, 18, 3, 13), std::string(13, ' '));
    EXPECT_EQ(at(t[3].rows, 21, 1, 17), blank17);
    EXPECT_EQ(at(t[3].rows, 8, 9, 5), " 256 ");
    // and Esc leaves the score as it was
    EXPECT_EQ(v.remaining, 256);
    EXPECT_EQ(v.elapsed, 999.9f);
}

struct BustCase {
    const char* what;
    float from;
    std::vector<Dart> darts;  // the last one busts
};
void PrintTo(const BustCase& c, std::ostream* os) { testing::print_case(c.what, os); }

class Bust : public ::testing::TestWithParam<BustCase> {};

TEST_P(Bust, UndoesTheVisitAndStartsANewOne) {
    // Given an open game with a few points left
    const BustCase& c = GetParam();
    GameFolder folder;
    GameValues v;
    std::vector<Dart> darts = c.darts;
    darts.push_back(single(1));
    darts.push_back(esc());

    // When the visit's darts would leave less than two, or zero without a double
    const auto run = play(folder, c.from, 2, darts, v);

    // Then the score is back at its value before the visit, with the message
    ASSERT_EQ(run.status, -1) << c.what;
    const auto& t = run.host->throws();
    ASSERT_EQ(t.size(), c.darts.size() + 1) << c.what;
    const AfterThrow& bust = t[c.darts.size() - 1];
    EXPECT_EQ(bust.remaining, c.from) << c.what;
    const std::string shown = numbers::standard(c.from);
    EXPECT_EQ(at(bust.rows, 8, 9, static_cast<int>(shown.size())), shown) << c.what;
    EXPECT_EQ(at(bust.rows, 21, 1, 17), "PISTEITÄ MAHDOTON"_cp437) << c.what;
    EXPECT_EQ(at(bust.rows, 22, 1, 17), "SAADA NOLLAAN !!!") << c.what;
    EXPECT_EQ(at(bust.rows, 23, 1, 17), " Paluu takaisin. ") << c.what;
    // and the next dart is the first of a new visit, the message gone
    const AfterThrow& next = t.back();
    EXPECT_EQ(at(next.rows, 14, 3, 4), " 1  ") << c.what;
    EXPECT_EQ(at(next.rows, 16, 3, 12), std::string(12, ' ')) << c.what;
    EXPECT_EQ(at(next.rows, 21, 1, 17), blank17) << c.what;
    EXPECT_EQ(v.remaining, c.from - 1) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Bust,
    ::testing::Values(BustCase{"3 left, single 2 leaves 1", 3, {single(2)}},
                      BustCase{"60 left, treble 20 leaves 0 without a double", 60, {treble(20)}},
                      BustCase{"25 left, the 25 ring leaves 0", 25, {ring25()}},
                      BustCase{"45 left, the third dart of the visit goes below 0", 45,
                               {single(5), single(20), treble(20)}}),
    testing::named_by(&BustCase::what));

struct FinishCase {
    const char* what;
    float from;
    std::vector<Dart> darts;
};
void PrintTo(const FinishCase& c, std::ostream* os) { testing::print_case(c.what, os); }

class Finish : public ::testing::TestWithParam<FinishCase> {};

TEST_P(Finish, EndsAtZeroOnADoubleOrTheBull) {
    // Given an open game
    const FinishCase& c = GetParam();
    GameFolder folder;
    GameValues v;

    // When the last dart leaves exactly zero on a double or the bull
    const auto run = play(folder, c.from, 2, c.darts, v);

    // Then the game is won with a time and the congratulations
    ASSERT_EQ(run.status, -1) << c.what;
    EXPECT_EQ(v.remaining, 0) << c.what;
    EXPECT_LT(v.elapsed, 100) << c.what;
    EXPECT_EQ(screen(21, 1, 17), " ONNEKSI OLKOON !") << c.what;
    EXPECT_EQ(screen(28, 1, 17), "Pääsit TOP-5:een!"_cp437) << c.what;
    EXPECT_EQ(run.host->throws().size(), c.darts.size()) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Cases, Finish,
                         ::testing::Values(FinishCase{"2 left, double 1", 2, {dbl(1)}},
                                           FinishCase{"50 left, the bull", 50, {bull()}},
                                           FinishCase{"45 left, single 5 then double 20", 45, {single(5), dbl(20)}},
                                           FinishCase{"a miss changes nothing", 32, {miss(), dbl(16)}}),
                         testing::named_by(&FinishCase::what));

TEST(Game, TheTOP5MessageNeedsATimeBelowTheFifth) {
    // Given the same finish played against a fifth time equal to its time, and 0.1 s above it
    GameValues first;
    {
        GameFolder folder;
        play(folder, 40, 2, {dbl(20)}, first);
    }
    for (const float fifth : {first.elapsed, first.elapsed + 0.1f}) {
        GameFolder folder;
        folder.dir.write("301.dat", "A\r\nB\r\nC\r\nD\r\nE\r\n 1 \r\n 2 \r\n 3 \r\n 4 \r\n" +
                                        numbers::standard(fifth) + "\r\n");
        GameValues v;

        // When it finishes
        const auto run = play(folder, 40, 2, {dbl(20)}, v);

        // Then the message shows only when the time beats the fifth
        ASSERT_EQ(run.status, -1);
        ASSERT_EQ(v.elapsed, first.elapsed);
        EXPECT_EQ(screen(28, 1, 17), fifth > v.elapsed ? "Pääsit TOP-5:een!"_cp437 : std::string(17, ' '))
            << fifth;
    }
}

TEST(Game, AFinishWithAMissingOrShortListStopsTheRun) {
    struct Bad {
        const char* bytes;  // nullptr: no 301.dat
        const char* message;
    };
    for (const Bad bad : {Bad{nullptr, "File not found"}, Bad{"A\r\nB\r\nC\r\nD\r\nE\r\n 1 \r\n", "Input past end of file"}}) {
        // Given an open game on 40 whose best-times file is missing or short
        GameFolder folder;
        std::filesystem::remove(folder.dir / "301.dat");
        if (bad.bytes) folder.dir.write("301.dat", bad.bytes);
        GameValues v;

        // When the double 20 finishes it
        ::testing::internal::CaptureStderr();
        const auto run = play(folder, 40, 2, {dbl(20)}, v);
        const std::string err = ::testing::internal::GetCapturedStderr();

        // Then the fatal error report ends the run, and the file is as it was
        EXPECT_EQ(run.status, exit_code(ExitStatus::fatal_error)) << bad.message;
        EXPECT_NE(err.find(bad.message), std::string::npos) << err;
        if (bad.bytes) {
            EXPECT_EQ(folder.dir.read("301.dat"), bad.bytes);
        } else {
            EXPECT_FALSE(folder.dir.exists("301.dat"));
        }
    }
}

TEST(Game, ALongFinishPutsTheBarBack) {
    // Given an open game on 40 and a first dart held in the air for 2000 frames (over 100 s)
    GameFolder folder;
    GameValues v;
    Dart slow = miss();
    slow.min_frames = 2000;

    // When the double 20 finishes
    const auto run = play(folder, 40, 2, {slow, dbl(20)}, v);

    // Then the time's blank after column 17 did not leave a gap in the yellow bar
    ASSERT_EQ(run.status, -1);
    ASSERT_GE(v.elapsed, 100);
    EXPECT_EQ(screen(22, 1, 17), "Aikaa kului" + numbers::standard(v.elapsed).substr(0, 6));
    for (int y = 0; y < 480; ++y) {
        for (int x = 140; x <= 142; ++x) ASSERT_EQ(device::pixel(x, y), 14) << x << "," << y;
    }
}

TEST(Game, EscAbandonsWithoutTouchingTheList) {
    // Given a game from the menu, with sound on
    GameFolder folder(settings("poissa", "päällä"));
    const std::string before = folder.dir.read("301.dat");

    // When Esc is pressed while aiming
    const auto run = testing::run_main("wait 0.5\nkey enter\nwait 0.5\ntype Matti\nkey enter\nwait 5\nkey esc\nwait 3\n",
                                       folder.dir.path());

    // Then the game ends at once with 999.9, the click, and the list as it was
    ASSERT_EQ(run.status, exit_code(ExitStatus::script_ended));
    EXPECT_EQ(zelko::program::elapsed, 999.9f);
    EXPECT_EQ(zelko::program::remaining, 301);
    EXPECT_EQ(folder.dir.read("301.dat"), before);
    EXPECT_EQ(device::mode(), 13);
    const auto& log = run.host->sound_log();
    ASSERT_FALSE(log.empty());
    EXPECT_NE(log.back().find("playnotes o3 c32"), std::string::npos);
}

TEST(Game, ThrowSweepsTheToneDownWhenSoundIsOn) {
    // Given a game with sound on
    GameFolder folder;
    GameValues v;

    // When one dart is thrown and the game left with Esc
    const auto run = play(folder, 301, 0, {single(20), esc()}, v, "wait 3000\n", "poissa", "päällä");

    // Then the throw played 100 down to 40 Hz, 0.2 ticks each, and Esc its click
    ASSERT_EQ(run.status, -1);
    std::vector<double> hz;
    for (const auto& tone : run.host->script().tones()) {
        if (std::abs(tone.seconds - 0.2 * 65536 / 1193182) < 1e-9) hz.push_back(tone.hz);
    }
    EXPECT_EQ(hz, (std::vector<double>{100, 90, 80, 70, 60, 50, 40}));
    EXPECT_NE(run.host->script().sound_log().back().find("playnotes o3 c32"), std::string::npos);
}

TEST(Game, TimeRunsOutAtOneThousandSeconds) {
    // Given a game in which no dart is thrown
    GameFolder folder;
    GameValues v;

    // When the clock passes 1000 s (the cross-hair wandering all the while)
    const auto run = play(folder, 301, 0, {}, v, "wait 1100\nshot over\nkey enter\nwait 1\n");

    // Then the game stops in the first frame past 999.99 s with its message
    ASSERT_EQ(run.status, -1);
    ASSERT_TRUE(run.host->first_key_wait());
    EXPECT_GE(*run.host->first_key_wait(), 1000.0);
    EXPECT_LT(*run.host->first_key_wait(), 1000.2);
    EXPECT_EQ(v.elapsed, 999.9f);
    EXPECT_EQ(v.remaining, 301);
    EXPECT_EQ(screen(21, 1, 17), "  AIKA LOPPUI !  ");
    EXPECT_EQ(screen(22, 1, 17), "Aikaa kului 999.9");
    EXPECT_EQ(screen(23, 1, 17), "    sekuntia.    ");
    EXPECT_EQ(screen(25, 1, 17), "  Paina jotain   ");
    EXPECT_EQ(screen(26, 1, 17), "  näppäintä...   "_cp437);
    EXPECT_EQ(screen(10, 7, 5), "999.9");
}

TEST(Game, AGameAcrossMidnightCountsItsRealDuration) {
    // Given a game from the menu that starts a few seconds before midnight
    GameFolder folder;
    const std::string script = "wait 0.5\nkey enter\nwait 0.5\ntype Yö\nkey enter\nwait 2000\nkey enter\nwait 1\n";

    // When it is finished after midnight
    const auto run = run_steered(script, {dbl(20), treble(20), treble(20), treble(20), treble(20), single(1), dbl(10)},
                                 [] { mainprogram(); }, folder.dir.path(), 86400 - 6);

    // Then its time is the real duration and enters the list as such
    ASSERT_EQ(run.status, exit_code(ExitStatus::script_ended));
    const auto& t = run.host->throws();
    ASSERT_EQ(t.size(), 7u);
    ASSERT_LT(run.host->first_dart_time(), 6.0);  // the game started before midnight...
    ASSERT_GT(t.back().time, 6.0);                // ...and finished after it
    EXPECT_NEAR(zelko::program::elapsed, t.back().time - run.host->first_dart_time(), 0.2);
    EXPECT_EQ(folder.dir.read("301.dat").substr(0, 14), "Y\x94\r\nTuntematon");
}

TEST(Game, WipemarksClearsTheMarksAtEveryVisit) {
    for (const char* wipe : {"päällä", "poissa"}) {
        // Given a visit of three darts that do not open the game, then one more dart
        GameFolder folder;
        GameValues v;

        // When the fourth dart (a new visit) is thrown and the game left
        const auto run = play(folder, 301, 0, {single(20), treble(1), single(5), single(12), esc()}, v,
                              "wait 3000\n", wipe);

        // Then the first visit's marks are gone with wiping on and stay with it off
        ASSERT_EQ(run.status, -1) << wipe;
        const auto& t = run.host->throws();
        ASSERT_EQ(t.size(), 4u);
        const bool on = std::string(wipe) == "päällä";
        for (int i = 0; i < 3; ++i) EXPECT_EQ(mark_at(t[static_cast<std::size_t>(i)].hit), !on) << wipe << " dart " << i;
        EXPECT_TRUE(mark_at(t[3].hit)) << wipe;
    }
}

TEST(Game, CrossHairStaysWhollyOnTheScreenAtTheEdges) {
    // Given a dart driven at full drift into the bottom right corner and held
    // there for 3000 frames, where the push-backs alone would let its block
    // cross the screen's edge
    std::vector<Key> k(5, Key::right);
    k.insert(k.end(), 5, Key::down);
    k.insert(k.end(), 3000, Key::none);
    k.push_back(Key::esc);
    {
        Generator g;
        bool crosses = false;
        for (std::size_t n = 11; n < k.size() && !crosses; n += 7) {
            Generator copy = g;
            std::vector<Key> part(k.begin(), k.begin() + static_cast<std::ptrdiff_t>(n));
            part.push_back(Key::esc);
            const Flight f = fly(copy, part, 0, false);  // without the hold at the edges
            crosses = f.x + 6 > 639.5f || f.y + 6 > 479.5f;
        }
        ASSERT_TRUE(crosses) << "the corner run must reach beyond the screen without the limit";
    }
    std::vector<int> board;
    testing::run_procedure("", [&] {
        gamescreen(301);
        drawboard();
        for (int y = 0; y < 480; ++y) {
            for (int x = 0; x < 640; ++x) board.push_back(device::pixel(x, y));
        }
    });
    GameFolder folder;
    GameValues v;

    // When the player finally presses Esc
    const auto run = play(folder, 301, 0, {keys(k)}, v, "wait 3000\n");

    // Then the game ran on to the Esc, the cross-hair drawn where the limits
    // hold it, and no frame left a trace on the board
    ASSERT_EQ(run.status, -1);
    EXPECT_EQ(v.elapsed, 999.9f);
    Generator g;
    const Flight f = fly(g, k);
    EXPECT_LE(f.x, 633);
    EXPECT_LE(f.y, 473);
    const int cx = static_cast<int>(std::nearbyint(f.x)), cy = static_cast<int>(std::nearbyint(f.y));
    EXPECT_EQ(device::pixel(cx, cy), 15);
    int differ = 0;
    for (int y = 0; y < 480; ++y) {
        for (int x = 143; x < 640; ++x) {
            if (std::abs(x - cx) <= 6 && std::abs(y - cy) <= 6) continue;
            if (device::pixel(x, y) != board[static_cast<std::size_t>(y * 640 + x)]) ++differ;
        }
    }
    EXPECT_EQ(differ, 0);
}

TEST(Game, DriftKeysFollowTheAimingRules) {
    // Given a dart steered with seven presses right (two beyond the limit),
    // one left, three up and a few frames without keys
    GameFolder folder;
    GameValues v;
    std::vector<Key> k(7, Key::right);
    k.push_back(Key::left);
    k.insert(k.end(), 3, Key::up);
    k.insert(k.end(), 6, Key::none);
    k.push_back(Key::enter);

    // When it is thrown
    const auto run = play(folder, 301, 0, {keys(k), esc()}, v, "wait 3000\n");

    // Then its mark lies where the drift limits, the wobble and the jitter put it
    ASSERT_EQ(run.status, -1);
    ASSERT_EQ(run.host->throws().size(), 1u);
    const Flight hit = run.host->throws()[0].hit;
    EXPECT_TRUE(mark_at(hit)) << hit.x << "," << hit.y;
}

}  // namespace
}  // namespace zelko
