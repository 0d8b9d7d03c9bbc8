// The settings menu: its layout, the flips of the four switches, the cursor
// clicking by the sound setting being edited, and through the whole program
// the settings file written anew after "Takaisin..." with the highlight back
// on "Asetukset", and a failed write of it or of a TOP-5 reset.
#include <gtest/gtest.h>

#include <csignal>
#include <set>
#include <string>
#include <sys/resource.h>

#include "common/cp437.hpp"
#include "common/program_end.hpp"
#include "device/machine.hpp"
#include "device/screen.hpp"
#include "program/state.hpp"
#include "shell/shell.hpp"
#include "support/case_names.hpp"
#include "support/harness.hpp"
#include "support/screen_reading.hpp"

namespace zelko {
using namespace program;
namespace {

using testing::run_main;
using testing::run_procedure;
using testing::TempDir;
using testing::litcolours;
using testing::textat;

struct Settings {
    std::string sound;
    float gamemode;
    std::string showtop5;
    std::string wipemarks;
    bool operator==(const Settings&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Settings& s) {
    return os << cp437::to_utf8(s.sound) << ", " << s.gamemode << ", " << cp437::to_utf8(s.showtop5) << ", "
              << cp437::to_utf8(s.wipemarks);
}

Settings settings(const char* sound, float gamemode, const char* showtop5, const char* wipemarks) {
    return {cp437::from_utf8(sound), gamemode, cp437::from_utf8(showtop5), cp437::from_utf8(wipemarks)};
}

// Runs the settings menu on a fresh mode-13 screen with `start`; `after`
// gets the settings and the menu row as the run left them.
testing::RunResult settingsafter(const std::string& script, const Settings& start, Settings& after, float& row) {
    return run_procedure(script, [&] {
        setmode(13);
        clearscreen();
        after = start;
        row = 12;
        settingsmenu(row, after.sound, after.gamemode, after.showtop5, after.wipemarks);
    });
}

TEST(Settingsmenu, ShowsLabelsAndValuesWithTheHighlightOnTheFirstRow) {
    // Given hand-edited values: "PÄÄLLÄ" in upper case, a game mode of 400,
    // an unknown text, and one switch on
    Settings after{};
    float row = 0;
    auto run = settingsafter("", settings("PÄÄLLÄ", 400, "kyllä", "päällä"), after, row);
    ASSERT_EQ(run.status, exit_code(ExitStatus::script_ended));

    // Then the heading, the labels and the values stand in their columns and
    // colours, only exactly "päällä" shows as on, 400 shows as 301, and the
    // markers are on "Äänet:"
    const struct {
        int row, column, colour;
        const char* text;
    } placed[] = {
        {6, 16, 122, "ASETUKSET:"},  {8, 11, 3, "Äänet:"},       {10, 11, 3, "Pelimuoto:"}, {12, 11, 3, "Näytä TOP-5:"},
        {14, 11, 3, "Pyyhi tikat:"}, {16, 11, 3, "Takaisin..."}, {8, 24, 7, "POISSA"},      {10, 24, 7, "301"},
        {12, 24, 7, "POISSA"},       {14, 24, 7, "PÄÄLLÄ"},
    };
    for (const auto& p : placed) {
        const std::string text = cp437::from_utf8(p.text);
        EXPECT_EQ(textat(p.row, p.column, text.size()), text) << p.text;
        EXPECT_EQ(litcolours(p.row, p.column, static_cast<int>(text.size())), std::set<int>{p.colour}) << p.text;
    }
    EXPECT_EQ(device::cell_char(8, 9), 17);
    EXPECT_EQ(device::cell_char(8, 31), 16);
    EXPECT_EQ(litcolours(8, 9, 1), std::set<int>{14});
}

struct FlipCase {
    const char* what;
    Settings before;
    std::string keys;  // a script, ending on "Takaisin..."
    Settings after;
    const char* shown[4];  // the values shown at the end, rows 8 to 14
};
void PrintTo(const FlipCase& c, std::ostream* os) { testing::print_case(c.what, os); }

class SettingsmenuFlips : public ::testing::TestWithParam<FlipCase> {};

TEST_P(SettingsmenuFlips, ChosenRowFlipsItsSettingAndShowsIt) {
    // Given settings and the keys of the case
    const FlipCase& c = GetParam();
    Settings after{};
    float row = 0;

    // When the menu is run and left through "Takaisin..."
    auto run = settingsafter(c.keys, c.before, after, row);

    // Then it returns with row 16, the settings flipped as chosen, and the
    // new values on the screen
    ASSERT_EQ(run.status, -1);
    EXPECT_EQ(row, 16);
    EXPECT_EQ(after, c.after);
    for (int i = 0; i < 4; ++i) {
        const std::string text = cp437::from_utf8(c.shown[i]);
        EXPECT_EQ(textat(8 + 2 * i, 24, text.size() + 1), text + " ") << "row " << 8 + 2 * i;
    }
}

const std::string back = "key up\nwait 0.2\nkey enter\nwait 0.2\n";  // from row 8 to "Takaisin..."
const std::string choosesound = "wait 0.2\nkey enter\nwait 0.2\n";
const std::string choosemode = "wait 0.2\nkey down\nwait 0.2\nkey enter\nwait 0.2\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsmenuFlips,
    ::testing::Values(
        FlipCase{"SoundOnTurnsOff", settings("päällä", 301, "poissa", "poissa"), choosesound + back,
                 settings("poissa", 301, "poissa", "poissa"), {"POISSA", "301", "POISSA", "POISSA"}},
        FlipCase{"SoundOffTurnsOn", settings("poissa", 501, "poissa", "poissa"), choosesound + back,
                 settings("päällä", 501, "poissa", "poissa"), {"PÄÄLLÄ", "501", "POISSA", "POISSA"}},
        FlipCase{"UpperCaseSoundCountsAsOff", settings("PÄÄLLÄ", 301, "poissa", "poissa"), choosesound + back,
                 settings("päällä", 301, "poissa", "poissa"), {"PÄÄLLÄ", "301", "POISSA", "POISSA"}},
        FlipCase{"Mode301Becomes501", settings("poissa", 301, "poissa", "poissa"),
                 choosemode + "key down\nwait 0.2\nkey down\nwait 0.2\nkey down\nwait 0.2\nkey enter\nwait 0.2\n",
                 settings("poissa", 501, "poissa", "poissa"), {"POISSA", "501", "POISSA", "POISSA"}},
        FlipCase{"Mode501Becomes301", settings("poissa", 501, "poissa", "poissa"),
                 choosemode + "key down\nwait 0.2\nkey down\nwait 0.2\nkey down\nwait 0.2\nkey enter\nwait 0.2\n",
                 settings("poissa", 301, "poissa", "poissa"), {"POISSA", "301", "POISSA", "POISSA"}},
        FlipCase{"Mode400Becomes501", settings("poissa", 400, "poissa", "poissa"),
                 choosemode + "key down\nwait 0.2\nkey down\nwait 0.2\nkey down\nwait 0.2\nkey enter\nwait 0.2\n",
                 settings("poissa", 501, "poissa", "poissa"), {"POISSA", "501", "POISSA", "POISSA"}},
        FlipCase{"ModeChosenTwiceReturns", settings("poissa", 301, "poissa", "poissa"),
                 choosemode + "key enter\nwait 0.2\nkey down\nwait 0.2\nkey down\nwait 0.2\nkey down\nwait 0.2\n"
                              "key enter\nwait 0.2\n",
                 settings("poissa", 301, "poissa", "poissa"), {"POISSA", "301", "POISSA", "POISSA"}},
        FlipCase{"ShowTop5AndUnknownWipeTurnOn", settings("poissa", 301, "poissa", "kyllä"),
                 "wait 0.2\nkey down\nwait 0.2\nkey down\nwait 0.2\nkey enter\nwait 0.2\nkey down\nwait 0.2\n"
                 "key enter\nwait 0.2\nkey down\nwait 0.2\nkey enter\nwait 0.2\n",
                 settings("poissa", 301, "päällä", "päällä"), {"POISSA", "301", "PÄÄLLÄ", "PÄÄLLÄ"}},
        FlipCase{"WipeOnTurnsOff", settings("poissa", 301, "päällä", "päällä"),
                 "wait 0.2\nkey up\nwait 0.2\nkey up\nwait 0.2\nkey enter\nwait 0.2\nkey down\nwait 0.2\n"
                 "key enter\nwait 0.2\n",
                 settings("poissa", 301, "päällä", "poissa"), {"POISSA", "301", "PÄÄLLÄ", "POISSA"}},
        FlipCase{"TakaisinChangesNothing", settings("PÄÄLLÄ", 400, "kyllä", "päällä"), "wait 0.2\n" + back,
                 settings("PÄÄLLÄ", 400, "kyllä", "päällä"), {"POISSA", "301", "POISSA", "PÄÄLLÄ"}}),
    testing::named_by(&FlipCase::what));

struct ClickCase {
    const char* what;
    const char* sound;
    const char* note;  // the one note of the Enter and the move after it
};
void PrintTo(const ClickCase& c, std::ostream* os) { testing::print_case(c.what, os); }

class SettingsmenuClicks : public ::testing::TestWithParam<ClickCase> {};

TEST_P(SettingsmenuClicks, SoundJustSwitchedGovernsTheNextMove) {
    // Given a sound setting
    const ClickCase& c = GetParam();
    Settings after{};
    float row = 0;

    // When "Äänet:" is chosen and the highlight then moves down
    auto run = settingsafter("wait 0.5\nkey enter\nwait 0.5\nkey down\nwait 0.5\n",
                             settings(c.sound, 301, "poissa", "poissa"), after, row);

    // Then only one note sounds: the Enter note when sound was on (played
    // before the flip), the move click when sound was just switched on
    ASSERT_EQ(run.status, exit_code(ExitStatus::script_ended));
    ASSERT_EQ(run.host->sound_log().size(), 1u);
    EXPECT_NE(run.host->sound_log()[0].find(std::string("playnotes ") + c.note), std::string::npos)
        << run.host->sound_log()[0];
    EXPECT_EQ(row, 10);
}

INSTANTIATE_TEST_SUITE_P(Cases, SettingsmenuClicks,
                         ::testing::Values(ClickCase{"OnTurnedOff", "päällä", "o3 c32"},
                                           ClickCase{"OffTurnedOn", "poissa", "o2 c32"}),
                         testing::named_by(&ClickCase::what));

// From the main menu into "Asetukset", the keys inside, then "Takaisin...".
std::string throughsettings(const std::string& inside) {
    return "wait 0.5\nkey down\nwait 0.5\nkey enter\nwait 0.5\n" + inside + "key up\nwait 0.5\nkey enter\nwait 0.5\n";
}

struct SaveCase {
    const char* what;
    std::string before;  // asetus.dat bytes
    std::string inside;  // keys inside the settings menu, starting on "Äänet:"
    std::string after;
};
void PrintTo(const SaveCase& c, std::ostream* os) { testing::print_case(c.what, os); }

class SettingsSave : public ::testing::TestWithParam<SaveCase> {};

TEST_P(SettingsSave, IsWrittenAnewAfterTakaisinWithTheHighlightOnAsetukset) {
    // Given a settings file
    const SaveCase& c = GetParam();
    TempDir dir;
    dir.copy_data();
    dir.write("asetus.dat", c.before);

    // When the settings menu is visited from the main menu and left
    auto run = run_main(throughsettings(c.inside), dir.path());

    // Then the file holds the settings in its four lines, byte for byte, and
    // the main menu is back with the markers on "Asetukset"
    ASSERT_EQ(run.status, exit_code(ExitStatus::script_ended));
    EXPECT_EQ(dir.read("asetus.dat"), c.after);
    EXPECT_EQ(textat(6, 16, 11), "PÄÄVALIKKO:"_cp437);
    EXPECT_EQ(textat(10, 12, 19), "\x11    Asetukset    \x10");
    EXPECT_EQ(textat(8, 12, 19), "    Aloita peli    ");
    EXPECT_EQ(textat(12, 8, 26), std::string(10, ' ') + "Ohjeet" + std::string(10, ' '));
    EXPECT_EQ(textat(16, 8, 26), std::string(10, ' ') + "Lopeta" + std::string(10, ' '));
    for (int r : {7, 9, 11, 13, 15, 17}) EXPECT_TRUE(litcolours(r, 8, 26).empty()) << "row " << r;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsSave,
    ::testing::Values(
        SaveCase{"NothingChangedStillRewrites", "P\x8E\x8ELL\x8E\r\n   301\r\npoissa\r\np\x84\x84ll\x84\r\n", "",
                 "P\x8E\x8ELL\x8E\r\n 301 \r\npoissa\r\np\x84\x84ll\x84\r\n"},
        SaveCase{"ChangedModeAndSound", "poissa\r\n 301 \r\npoissa\r\npoissa\r\n",
                 "key enter\nwait 0.5\nkey down\nwait 0.5\nkey enter\nwait 0.5\nkey up\nwait 0.5\n",
                 "p\x84\x84ll\x84\r\n 501 \r\npoissa\r\npoissa\r\n"},
        // Hand-edited texts that only quotes hold: written quoted, so the
        // four settings stay four
        SaveCase{"AQuotedCommaStaysOneItem", "\"a,b\"\r\n 301 \r\npoissa\r\npoissa\r\n", "",
                 "\"a,b\"\r\n 301 \r\npoissa\r\npoissa\r\n"},
        SaveCase{"QuotedLeadingBlanksStay", "poissa\r\n 501 \r\n\"  kyll\x84\"\r\npoissa\r\n", "",
                 "poissa\r\n 501 \r\n\"  kyll\x84\"\r\npoissa\r\n"}),
    testing::named_by(&SaveCase::what));

// Files may grow to at most `bytes` while it lives (writes beyond fail).
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &saved_);
        previous_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limited = saved_;
        limited.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limited);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, previous_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit saved_{};
    void (*previous_)(int) = nullptr;
};

struct WriteCase {
    const char* what;
    const char* file;
    std::string script;  // from the main menu to the write, then a key for the report
};
void PrintTo(const WriteCase& c, std::ostream* os) { testing::print_case(c.what, os); }

class FailedWrite : public ::testing::TestWithParam<WriteCase> {};

TEST_P(FailedWrite, StopsTheProgramAndKeepsTheOldFile) {
    // Given the delivered files, a played 301 list, and a disk that takes no
    // file beyond 10 bytes
    const WriteCase& c = GetParam();
    TempDir dir;
    dir.copy_data();
    dir.write("301.dat", "A\r\nB\r\nC\r\nD\r\nE\r\n 60 \r\n 61 \r\n 62 \r\n 63 \r\n 64 \r\n");
    const std::string before = dir.read(c.file);
    testing::RunResult run;
    {
        FileSizeLimit limit(10);
        // When the file is written
        run = run_main(c.script + "key a\nwait 0.5\n", dir.path());
    }

    // Then the fatal error report ends the run and the file is as it was
    EXPECT_EQ(run.status, exit_code(ExitStatus::fatal_error));
    EXPECT_EQ(dir.read(c.file), before);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FailedWrite,
    ::testing::Values(WriteCase{"Settings", "asetus.dat", throughsettings("key enter\nwait 0.5\n")},
                      WriteCase{"Top5Reset", "301.dat", testing::key_script({"down", "down", "down", "enter", "n"})}),
    testing::named_by(&WriteCase::what));

}  // namespace
}  // namespace zelko
