// The TOP-5 screen: both pages read from their files, the reset with N, the
// typed-ahead flush, the notes, and the fatal error on a missing or short file.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>

#include "besttimes/besttimes.hpp"
#include "common/cp437.hpp"
#include "common/program_end.hpp"
#include "device/machine.hpp"
#include "device/screen.hpp"
#include "support/case_names.hpp"
#include "support/harness.hpp"
#include "support/screen_reading.hpp"

namespace zelko {
namespace {

using testing::key_script;
using testing::run_main;
using testing::run_procedure;
using testing::TempDir;
using testing::litcolours;
using testing::textat;

const std::string resetcontent = [] {
    std::string s;
    for (int i = 0; i < 5; ++i) s += "Tuntematon\r\n";
    for (int i = 0; i < 5; ++i) s += "999.9\r\n";
    return s;
}();

// A list as an update leaves it: names, then times in the file number form.
const std::string played301 =
    "Matti\r\nLiisa\r\nP\x84ivi\r\nAnna-Maija\r\nTuntematon\r\n 5 \r\n 45.3 \r\n 100 \r\n 512.7 \r\n 999.9 \r\n";
const std::string played501 = "A\r\nB\r\nC\r\nD\r\nE\r\n 60 \r\n 61 \r\n 62 \r\n 63 \r\n 64 \r\n";

// The menu area's row: columns 8 to 33.
std::string arearow(int row) { return device::row_text(row).substr(7, 26); }

bool areablank() {
    for (int row = 6; row <= 17; ++row) {
        if (!litcolours(row, 8, 26).empty()) return false;
    }
    return true;
}

// The TOP-5 screen on a fresh mode-13 screen, in a folder holding the two
// lists; the folder stays for reading the files afterwards.
struct Top5run {
    std::unique_ptr<TempDir> dir;
    testing::RunResult run;
};
Top5run top5with(const std::string& list301, const std::string& list501, const std::string& script,
                 const std::string& soundsetting = "poissa") {
    Top5run t{std::make_unique<TempDir>(), {}};
    t.dir->write("301.dat", list301);
    t.dir->write("501.dat", list501);
    t.run = run_procedure(
        script,
        [soundsetting] {
            setmode(13);
            clearscreen();
            top5screen(soundsetting);
        },
        t.dir->path());
    return t;
}

struct Row {
    const char* name;
    const char* time;
};

// The page as the menu area shows it: heading, places, names, times, hints.
void expectpage(const char* heading, const Row (&rows)[5]) {
    std::string top = "     " + std::string(heading);
    top.resize(26, ' ');
    EXPECT_EQ(arearow(6), top);
    EXPECT_EQ(litcolours(6, 13, 17), std::set<int>{122});
    for (int place = 1; place <= 5; ++place) {
        const Row& r = rows[place - 1];
        std::string expected = " " + std::to_string(place) + ". " + r.name;
        expected.resize(16, ' ');
        expected += std::string(r.time) + " sek.";
        EXPECT_EQ(arearow(7 + place), expected) << "place " << place;
        EXPECT_EQ(litcolours(7 + place, 9, 2), std::set<int>{14});
        EXPECT_EQ(litcolours(7 + place, 12, 22), std::set<int>{7});
    }
    EXPECT_EQ(arearow(14), " " + std::string("Paina jotain näppäintä..."_cp437));
    EXPECT_EQ(litcolours(14, 9, 25), std::set<int>{3});
    EXPECT_EQ(arearow(16), "     N = Nollaa TOP-5     ");
    EXPECT_EQ(litcolours(16, 13, 16), std::set<int>{8});
    for (int row : {7, 13, 15, 17}) EXPECT_TRUE(litcolours(row, 8, 26).empty()) << "row " << row;
}

constexpr Row resetrows[5] = {{"Tuntematon", "999.9"}, {"Tuntematon", "999.9"}, {"Tuntematon", "999.9"},
                              {"Tuntematon", "999.9"}, {"Tuntematon", "999.9"}};

TEST(Top5screen, FirstPageShowsThe301ListFromItsFile) {
    // Given a played 301 list,
    // when the TOP-5 screen comes up and waits
    auto t = top5with(played301, resetcontent, "");
    ASSERT_EQ(t.run.status, exit_code(ExitStatus::script_ended));

    // Then page 1 shows its places, names and times in "###.#"
    expectpage("TOP-5 (301-peli):",
               {{"Matti", "  5.0"}, {"Liisa", " 45.3"}, {"P\x84ivi", "100.0"}, {"Anna-Maija", "512.7"},
                {"Tuntematon", "999.9"}});
}

TEST(Top5screen, AnyKeyMovesOnToThe501ListWithResetContent) {
    // Given a reset 501 list,
    // when a key ends page 1
    auto t = top5with(played301, resetcontent, key_script({"x"}));
    ASSERT_EQ(t.run.status, exit_code(ExitStatus::script_ended));

    // Then page 2 shows "Tuntematon", 999.9 and "sek." on every place
    expectpage("TOP-5 (501-peli):", resetrows);
}

TEST(Top5screen, NOnPageOneResetsOnly301AndRedrawsIt) {
    // Given played lists of both modes,
    // when N and then n are pressed on page 1
    auto t = top5with(played301, played501, key_script({"N", "n"}));
    ASSERT_EQ(t.run.status, exit_code(ExitStatus::script_ended));

    // Then 301.dat holds the reset content, 501.dat is untouched, and page 1
    // is shown again from the file just written
    EXPECT_EQ(t.dir->read("301.dat"), resetcontent);
    EXPECT_EQ(t.dir->read("501.dat"), played501);
    expectpage("TOP-5 (301-peli):", resetrows);
}

TEST(Top5screen, NOnPageTwoResetsOnly501) {
    // Given played lists of both modes,
    // when page 1 is left and N pressed on page 2, which is then left
    auto t = top5with(played301, played501, key_script({"x", "n", "x"}));

    // Then the screen returns having reset only 501.dat
    EXPECT_EQ(t.run.status, -1);
    EXPECT_EQ(t.dir->read("301.dat"), played301);
    EXPECT_EQ(t.dir->read("501.dat"), resetcontent);
}

TEST(Top5screen, ArrowOnPageOneAlsoEndsPageTwoAndLeavesTheAreaBlank) {
    // Given both lists and sound on,
    // when a single right arrow is pressed on page 1
    auto t = top5with(played301, played501, key_script({"right"}), "päällä"_cp437);

    // Then its waiting scan code ends page 2 at once (a note for each page),
    // the screen returns and the menu area is blank
    EXPECT_EQ(t.run.status, -1);
    EXPECT_EQ(t.run.host->sound_log().size(), 2u);
    EXPECT_TRUE(areablank());
    EXPECT_EQ(t.dir->read("301.dat"), played301);
    EXPECT_EQ(t.dir->read("501.dat"), played501);
}

TEST(Top5screen, KeysTypedAheadDoNotEndAPage) {
    // Given keys waiting in the buffer as the screen comes up,
    // when nothing more is pressed
    auto t = top5with(played301, played501, "key a b c d e f g h i j k l m o p\nwait 2\n", "päällä"_cp437);

    // Then page 1 still waits for its key, silently
    EXPECT_EQ(t.run.status, exit_code(ExitStatus::script_ended));
    EXPECT_EQ(arearow(6).substr(5, 17), "TOP-5 (301-peli):");
    EXPECT_TRUE(t.run.host->sound_log().empty());
}

struct NoteCase {
    const char* sound;
    std::size_t notes;
};
void PrintTo(const NoteCase& c, std::ostream* os) { testing::print_case(c.sound, os); }

class Top5screenNotes : public ::testing::TestWithParam<NoteCase> {};

TEST_P(Top5screenNotes, EveryPageKeyPlaysTheNoteWhenSoundIsOn) {
    // Given a sound setting
    const NoteCase& c = GetParam();
    // When N repeats page 1, a key ends it and another ends page 2
    auto t = top5with(played301, played501, key_script({"N", "x", "y"}), cp437::from_utf8(c.sound));

    // Then each of the three keys plays "o3 c32" after it was read, only with
    // sound exactly "päällä"
    ASSERT_EQ(t.run.status, -1);
    const auto& log = t.run.host->sound_log();
    ASSERT_EQ(log.size(), c.notes);
    for (std::size_t i = 0; i < log.size(); ++i) {
        EXPECT_GE(std::stod(log[i]), 0.5 * static_cast<double>(i + 1)) << log[i];
        EXPECT_NE(log[i].find("playnotes o3 c32"), std::string::npos) << log[i];
    }
}

INSTANTIATE_TEST_SUITE_P(Sound, Top5screenNotes,
                         ::testing::Values(NoteCase{"päällä", 3}, NoteCase{"poissa", 0}, NoteCase{"PÄÄLLÄ", 0}),
                         testing::named_by(&NoteCase::sound));

struct BadFile {
    const char* what;
    const char* name;          // the file that is wrong
    const char* content;       // nullptr: missing
    const char* extra_key;     // a key before the failing page, or nullptr
    const char* message;
};
void PrintTo(const BadFile& c, std::ostream* os) { testing::print_case(c.what, os); }

class Top5screenBadFile : public ::testing::TestWithParam<BadFile> {};

TEST_P(Top5screenBadFile, StopsWithTheFatalErrorReportAndCreatesNothing) {
    // Given the delivered files with one best-times file missing or short
    const BadFile& c = GetParam();
    TempDir dir;
    dir.copy_data();
    std::filesystem::remove(dir / c.name);
    if (c.content != nullptr) dir.write(c.name, c.content);

    // When "TOP-5" is chosen in the main menu (and page 1 left when the fault
    // is in the 501 list), then a key for the report
    std::string script = key_script({"down", "down", "down", "enter"});
    if (c.extra_key != nullptr) script += "key " + std::string(c.extra_key) + "\nwait 0.5\n";
    script += "key a\nwait 0.5\n";
    auto run = run_main(script, dir.path());

    // Then the program ends with the report's status, its message on the
    // screen, and the file as it was (a missing one is not created)
    EXPECT_EQ(run.status, exit_code(ExitStatus::fatal_error));
    bool shown = false;
    for (int row = 1; row <= device::text_rows(); ++row) {
        shown = shown || device::row_text(row).find(c.message) != std::string::npos;
    }
    EXPECT_TRUE(shown) << c.message;
    if (c.content == nullptr) {
        EXPECT_FALSE(dir.exists(c.name));
    } else {
        EXPECT_EQ(dir.read(c.name), c.content);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Files, Top5screenBadFile,
    ::testing::Values(
        BadFile{"missing301", "301.dat", nullptr, nullptr, "File not found"},
        BadFile{"short301", "301.dat", "Tuntematon\r\nTuntematon\r\nTuntematon\r\nTuntematon\r\nTuntematon\r\n999.9\r\n",
                nullptr, "Input past end of file"},
        BadFile{"missing501", "501.dat", nullptr, "x", "File not found"}),
    testing::named_by(&BadFile::what));

}  // namespace
}  // namespace zelko
