// The main program: start-up, which ends in the fatal report without a
// whole settings file, and the main menu with its cursor.
#include <gtest/gtest.h>

#include <algorithm>

#include "common/cp437.hpp"
#include "common/program_end.hpp"
#include "device/machine.hpp"
#include "program/state.hpp"
#include "shell/shell.hpp"
#include "support/harness.hpp"
#include "support/screen_reading.hpp"

namespace zelko {
using namespace program;
namespace {

using testing::RunResult;
using testing::TempDir;
using testing::run_main;

// The one colour of a cell's lit pixels (0 when blank, -1 when mixed).
int cell_colour(int row, int column) {
    // The set holds each colour once, so a size of one means that all lit pixels in the cell
    // agree.
    const auto colours = testing::litcolours(row, column, 1);
    return colours.empty() ? 0 : colours.size() == 1 ? *colours.begin() : -1;
}

using testing::textat;

int count_notes(const RunResult& run, const std::string& notes) {
    // Only the end of a log line is compared, so whatever stands before the notes does not matter.
    return static_cast<int>(std::count_if(run.host->sound_log().begin(), run.host->sound_log().end(),
                                          [&](const std::string& line) { return line.ends_with(notes); }));
}

// Where the two markers stand: the rows holding both triangles.
std::vector<int> marker_rows() {
    // Rows are gathered from top to bottom, and callers compare the whole list, so a marker left
    // behind on an old row fails the test as surely as a missing one.
    std::vector<int> rows;
    for (int row = 1; row <= 25; ++row) {
        // Both triangles must be present: a row with only one of them, as after a half-finished
        // erase, is not counted.
        if (device::cell_char(row, 12) == 0x11 && device::cell_char(row, 30) == 0x10) rows.push_back(row);
    }
    return rows;
}

class MainMenu : public ::testing::Test {
protected:
    TempDir dir;
    MainMenu() { dir.copy_data(); }
    // Replaces the copied settings file, so it must run before run_main. Only the first line
    // varies, and its text goes in unquoted, trailing blanks included.
    void settings(const std::string& sound) {
        dir.write("asetus.dat", sound + "\r\n 301 \r\npoissa\r\npoissa\r\n");
    }
};

TEST_F(MainMenu, StartUpShowsTheMenuInsideTheTitleWithTheHighlightOnThePlayItem) {
    // The script only waits, so it runs out while the menu is still up, and the screen can be read
    // after the run.
    const auto run = run_main("wait 1\n", dir.path());
    EXPECT_EQ(run.status, exit_code(ExitStatus::script_ended));
    EXPECT_EQ(device::mode(), 13);
    struct Line {
        int row, column, colour;
        std::string text;
    };
    const Line lines[] = {
        {6, 16, 122, "PÄÄVALIKKO:"_cp437}, {8, 16, 3, "Aloita peli"}, {10, 17, 3, "Asetukset"},
        {12, 18, 3, "Ohjeet"},            {14, 18, 3, "TOP-5"},       {16, 18, 3, "Lopeta"},
    };
    for (const auto& line : lines) {
        EXPECT_EQ(textat(line.row, line.column, line.text.size()), line.text) << line.row;
        EXPECT_EQ(cell_colour(line.row, line.column), line.colour) << line.row;
    }
    EXPECT_EQ(marker_rows(), std::vector<int>{8});
    EXPECT_EQ(cell_colour(8, 12), 14);
    EXPECT_EQ(cell_colour(8, 30), 14);
    // The heading's colour is the last entry of the title's ramp.
    EXPECT_EQ(device::palette(122), (device::Rgb{63, 39, 0}));
}

TEST_F(MainMenu, TheHighlightWrapsAtBothEndsAndOtherKeysDoNothing) {
    struct Case {
        const char* keys;
        int row;
    };
    // The items stand on rows 8, 10, 12, 14 and 16. Up from 8 wraps to 16, a further Down wraps
    // back to 8, and a second Up instead gives 14.
    const Case cases[] = {
        {"key up\n", 16},
        {"key up\nwait 0.5\nkey down\n", 8},
        {"key down\nwait 0.5\nkey down\n", 12},
        {"key up\nwait 0.5\nkey up\n", 14},
        {"key esc left right a space\n", 8},
        {"key down\nwait 0.5\nkey N\n", 10},
    };
    for (const auto& c : cases) {
        // Each case starts the program anew, so the highlight begins on row 8 whatever the case
        // before did.
        const auto run = run_main(std::string("wait 0.5\n") + c.keys + "wait 0.5\n", dir.path());
        EXPECT_EQ(marker_rows(), std::vector<int>{c.row}) << c.keys;
    }
}

TEST_F(MainMenu, MovesAndEnterClickOnlyWithSoundExactlyOn) {
    struct Case {
        std::string sound;
        int moves, enters;
    };
    // The last two texts differ from the first only in case or by a trailing blank, which is
    // enough to keep the menu silent.
    const Case cases[] = {{"päällä"_cp437, 2, 1}, {"poissa", 0, 0}, {"PÄÄLLÄ"_cp437, 0, 0}, {"päällä "_cp437, 0, 0}};
    for (const auto& c : cases) {
        settings(c.sound);
        // Down, up, then Enter on "Aloita peli" starts a game: its first
        // screen shows and the script ends there.
        const auto run = run_main("wait 0.5\nkey down\nwait 0.5\nkey up\nwait 0.5\nkey enter\nwait 0.2\n", dir.path());
        // Down goes from row 8 to 10 and Up returns to 8, which makes two move notes; the single
        // Enter has its own higher note.
        EXPECT_EQ(count_notes(run, "playnotes o2 c32"), c.moves) << c.sound;
        EXPECT_EQ(count_notes(run, "playnotes o3 c32"), c.enters) << c.sound;
    }
}

TEST_F(MainMenu, LopetaEndsTheProgramWithStatusZero) {
    // Up from the first item wraps to "Lopeta" on row 16. The last wait lies beyond the program's
    // end; if Enter did not end it, the status would be script_ended.
    const auto run = run_main("wait 0.5\nkey up\nwait 0.5\nkey enter\nwait 1\n", dir.path());
    EXPECT_EQ(run.status, exit_code(ExitStatus::normal));
    EXPECT_EQ(device::mode(), 0);
}

TEST(StartUp, AMissingOrShortSettingsFileEndsInTheFatalReport) {
    struct Case {
        const char* name;
        const char* content;  // nullptr: no file
        const char* message;
    };
    // With three lines the first three reads succeed and the fourth meets the end of the file; the
    // empty file fails in the same way at the first read.
    const Case cases[] = {
        {"missing", nullptr, "asetus.dat: File not found"},
        {"three lines", "p\x84\x84ll\x84\r\n 301 \r\npoissa\r\n", "asetus.dat: Input past end of file"},
        {"empty", "", "asetus.dat: Input past end of file"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        dir.copy_data();
        // Only the settings file is taken away; the other data files stay, so the failure can come
        // from nothing else.
        std::filesystem::remove(dir / "asetus.dat");
        // An empty string is not a null pointer, so the "empty" case does write a file, of zero
        // bytes.
        if (c.content) dir.write("asetus.dat", c.content);
        ::testing::internal::CaptureStderr();
        const auto run = run_main("wait 1\nkey enter\nwait 1\n", dir.path());
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(run.status, exit_code(ExitStatus::fatal_error)) << c.name;
        EXPECT_NE(err.find(c.message), std::string::npos) << c.name << ": " << err;
        EXPECT_EQ(dir.exists("asetus.dat"), c.content != nullptr) << c.name << ": no file is created";
        // The guard also keeps a null pointer out of the string comparison.
        if (c.content) {
            EXPECT_EQ(dir.read("asetus.dat"), c.content) << c.name;
        }
        // The report stands on the title screen; the menu never shows.
        EXPECT_NE(textat(16, 18, 6), "Lopeta") << c.name;
    }
}

}  // namespace
}  // namespace zelko
