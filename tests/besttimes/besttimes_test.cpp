// The best-times files: reset content, the update rule and its file bytes,
// and the errors of a missing, short or hand-edited file.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "besttimes/besttimes.hpp"
#include "common/cp437.hpp"
#include "common/program_end.hpp"
#include "support/case_names.hpp"
#include "support/harness.hpp"

namespace zelko {
namespace {

using testing::run_procedure;
using testing::TempDir;

constexpr const char* reset_text =
    "Tuntematon\r\nTuntematon\r\nTuntematon\r\nTuntematon\r\nTuntematon\r\n"
    "999.9\r\n999.9\r\n999.9\r\n999.9\r\n999.9\r\n";
const std::string reset_bytes = reset_text;

// A file as an update writes it: the names, then each time with a blank on each side.
std::string list_bytes(const std::array<std::string, 5>& names, const std::array<const char*, 5>& times) {
    std::string out;
    for (const std::string& n : names) out += n + "\r\n";
    for (const char* t : times) out += std::string(" ") + t + " \r\n";
    return out;
}

// A list in the file number form, as the start of an update test.
const std::string sample =
    list_bytes({"Aino", "Eino", "Iida", "Olli", "Unto"}, {"20.5", "31", "31", "45.3", "60"});

TEST(BestTimes, ResetWritesTheResetContentByteForByte) {
    // Given a folder with some 301.dat
    TempDir dir;
    dir.write("301.dat", sample);

    // When it is reset
    const auto run = run_procedure("", [] { resettop5("301.dat"_cp437); }, dir.path());

    // Then it holds five "Tuntematon" and five "999.9" text lines
    ASSERT_EQ(run.status, -1);
    EXPECT_EQ(dir.read("301.dat"), reset_bytes);
}

TEST(BestTimes, LoadAndSaveRoundTrip) {
    // Given the delivered reset content and a list in number form
    TempDir dir;
    dir.write("301.dat", reset_bytes);
    dir.write("501.dat", sample);
    top5list reset, loaded;

    // When both are loaded and the second saved to a new file
    const auto run = run_procedure("", [&] {
        reset = loadtop5("301.dat"_cp437);
        loaded = loadtop5("501.dat"_cp437);
        savetop5("copy.dat"_cp437, loaded);
    }, dir.path());

    // Then both time forms read as numbers and the saved file is the same bytes
    ASSERT_EQ(run.status, -1);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(reset.names[i], "Tuntematon");
        EXPECT_EQ(reset.times[i], 999.9f);
    }
    EXPECT_EQ(loaded.names[3], "Olli");
    EXPECT_EQ(loaded.times[3], 45.3f);
    EXPECT_EQ(dir.read("copy.dat"), sample);
}

TEST(BestTimes, TheFileForEachGameMode) {
    EXPECT_EQ(top5file(301), "301.dat");
    EXPECT_EQ(top5file(501), "501.dat");
    EXPECT_EQ(top5file(401), "");
}

struct UpdateCase {
    const char* what;
    std::string before;
    float elapsed;
    std::string after;  // the whole file after the update
};
void PrintTo(const UpdateCase& c, std::ostream* os) { testing::print_case(c.what, os); }

class UpdateTop5 : public ::testing::TestWithParam<UpdateCase> {};

TEST_P(UpdateTop5, EntersTheTimeInItsPlace) {
    // Given the 301 list and a 501 list
    const UpdateCase& c = GetParam();
    TempDir dir;
    dir.write("301.dat", c.before);
    dir.write("501.dat", reset_bytes);
    float elapsed = c.elapsed;
    float gamemode = 301;
    std::string name = "Matti";

    // When a 301 game's time is entered
    const auto run = run_procedure("", [&] { updatetop5(elapsed, name, gamemode); }, dir.path());

    // Then the 301 file is as expected and 501.dat is untouched
    ASSERT_EQ(run.status, -1) << c.what;
    EXPECT_EQ(dir.read("301.dat"), c.after) << c.what;
    EXPECT_EQ(dir.read("501.dat"), reset_bytes) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UpdateTop5,
    ::testing::Values(
        // The worked example: Matti's 45.3 on a reset list; the old times get the number form.
        UpdateCase{"new best on a reset list", reset_bytes, 45.3f,
                   list_bytes({"Matti", "Tuntematon", "Tuntematon", "Tuntematon", "Tuntematon"},
                              {"45.3", "999.9", "999.9", "999.9", "999.9"})},
        UpdateCase{"new best", sample, 12.5f,
                   list_bytes({"Matti", "Aino", "Eino", "Iida", "Olli"}, {"12.5", "20.5", "31", "31", "45.3"})},
        UpdateCase{"equal to place 2 goes after it", sample, 31,
                   list_bytes({"Aino", "Eino", "Iida", "Matti", "Olli"}, {"20.5", "31", "31", "31", "45.3"})},
        UpdateCase{"equal to place 1 goes after it",
                   list_bytes({"Aino", "Eino", "Iida", "Olli", "Unto"}, {"20.5", "31", "40", "45.3", "60"}), 20.5f,
                   list_bytes({"Aino", "Matti", "Eino", "Iida", "Olli"}, {"20.5", "20.5", "31", "40", "45.3"})},
        UpdateCase{"beats only place 5", sample, 59.9f,
                   list_bytes({"Aino", "Eino", "Iida", "Olli", "Matti"}, {"20.5", "31", "31", "45.3", "59.9"})},
        UpdateCase{"equal to place 5 leaves the file alone", sample, 60, sample},
        UpdateCase{"slower than place 5 leaves the file alone", sample, 60.1f, sample},
        UpdateCase{"an abandoned game leaves a reset list alone", reset_bytes, 999.9f, reset_bytes}),
    testing::named_by(&UpdateCase::what));

TEST(BestTimes, A501GameNeverTouches301) {
    // Given both files
    TempDir dir;
    dir.write("301.dat", reset_bytes);
    dir.write("501.dat", reset_bytes);
    float elapsed = 80;
    float gamemode = 501;
    std::string name = "Liisa";

    // When a 501 game enters its time
    const auto run = run_procedure("", [&] { updatetop5(elapsed, name, gamemode); }, dir.path());

    // Then only 501.dat changed
    ASSERT_EQ(run.status, -1);
    EXPECT_EQ(dir.read("301.dat"), reset_bytes);
    EXPECT_EQ(dir.read("501.dat"), list_bytes({"Liisa", "Tuntematon", "Tuntematon", "Tuntematon", "Tuntematon"},
                                              {"80", "999.9", "999.9", "999.9", "999.9"}));
}

TEST(BestTimes, NamesWithLeadingBlanksAreQuotedAndReadBackAsTyped) {
    // Given a reset list
    TempDir dir;
    dir.write("301.dat", reset_bytes);
    float gamemode = 301;
    float first = 10, second = 11;
    std::string leading = "  Ada", blanks = "   ";
    std::string after_first;
    top5list list;

    // When a name with leading blanks enters, then a name of blanks only
    const auto run = run_procedure("", [&] {
        updatetop5(first, leading, gamemode);
        after_first = dir.read("301.dat");
        updatetop5(second, blanks, gamemode);
        list = loadtop5("301.dat"_cp437);
    }, dir.path());

    // Then each is written in quotes, so the second update rewrites the first
    // name with its blanks and both read back as typed
    ASSERT_EQ(run.status, -1);
    EXPECT_EQ(after_first.substr(0, 9), "\"  Ada\"\r\n");
    EXPECT_EQ(dir.read("301.dat").substr(0, 16), "\"  Ada\"\r\n\"   \"\r\n");
    EXPECT_EQ(list.names[0], "  Ada");
    EXPECT_EQ(list.names[1], "   ");
}

TEST(BestTimes, AHandEditedNameWithCommaOrQuotesReadsByTheItemRules) {
    // Given a file whose first name holds a comma and whose second is quoted
    TempDir dir;
    dir.write("301.dat", "Virtanen, Ville\r\n\"Aho, Anna\" x\r\nC\r\nD\r\nE\r\n 1 \r\n 2 \r\n 3 \r\n 4 \r\n 5 \r\n");
    top5list list;

    // When it is loaded
    const auto run = run_procedure("", [&] { list = loadtop5("301.dat"_cp437); }, dir.path());

    // Then the comma splits the first line into two items and the quotes keep
    // the comma of the second; the items after it shift by one
    ASSERT_EQ(run.status, -1);
    EXPECT_EQ(list.names, (std::array<std::string, 5>{"Virtanen", "Ville", "Aho, Anna", "C", "D"}));
    EXPECT_EQ(list.times, (std::array<float, 5>{0, 1, 2, 3, 4}));  // "E" reads as 0
}

TEST(BestTimes, AQuotedNameSurvivesTheUpdateAfterAFinishedGame) {
    // Given a list whose best name, edited by hand, holds a comma in quotes
    TempDir dir;
    dir.write("301.dat", "\"Virtanen, Jr\"\r\nB\r\nC\r\nD\r\nE\r\n 5 \r\n 10 \r\n 20 \r\n 30 \r\n 40 \r\n");
    float elapsed = 7.5f, gamemode = 301;
    std::string name = "Matti";
    top5list list;

    // When a finished game's time is entered, and the list read again
    const auto run = run_procedure("", [&] {
        updatetop5(elapsed, name, gamemode);
        list = loadtop5("301.dat"_cp437);
    }, dir.path());

    // Then the name is written quoted again, and every name keeps its time
    ASSERT_EQ(run.status, -1);
    EXPECT_EQ(dir.read("301.dat"),
              "\"Virtanen, Jr\"\r\nMatti\r\nB\r\nC\r\nD\r\n 5 \r\n 7.5 \r\n 10 \r\n 20 \r\n 30 \r\n");
    EXPECT_EQ(list.names, (std::array<std::string, 5>{"Virtanen, Jr", "Matti", "B", "C", "D"}));
    EXPECT_EQ(list.times, (std::array<float, 5>{5, 7.5f, 10, 20, 30}));
}

struct BadFile {
    const char* what;
    const char* bytes;  // nullptr: no file
    float gamemode;
    const char* message;
};
void PrintTo(const BadFile& c, std::ostream* os) { testing::print_case(c.what, os); }

class BadBestTimes : public ::testing::TestWithParam<BadFile> {};

TEST_P(BadBestTimes, StopTheRunWithTheFatalReport) {
    // Given a missing or short 301.dat, or a mode without a file
    const BadFile& c = GetParam();
    TempDir dir;
    if (c.bytes) dir.write("301.dat", c.bytes);
    float elapsed = 10;
    float gamemode = c.gamemode;
    std::string name = "Matti";

    // When a game's time is entered
    ::testing::internal::CaptureStderr();
    const auto run = run_procedure("wait 1\nkey enter\nwait 1\n", [&] { updatetop5(elapsed, name, gamemode); },
                                   dir.path());
    const std::string err = ::testing::internal::GetCapturedStderr();

    // Then the fatal error report ends the run and no file changed
    EXPECT_EQ(run.status, exit_code(ExitStatus::fatal_error)) << c.what;
    EXPECT_NE(err.find(c.message), std::string::npos) << c.what << ": " << err;
    if (c.bytes) {
        EXPECT_EQ(dir.read("301.dat"), c.bytes) << c.what;
    } else {
        EXPECT_FALSE(dir.exists("301.dat")) << c.what;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BadBestTimes,
    ::testing::Values(BadFile{"missing", nullptr, 301, "File not found"},
                      BadFile{"short", "A\r\nB\r\nC\r\nD\r\nE\r\n 1 \r\n 2 \r\n", 301, "Input past end of file"},
                      BadFile{"other mode", reset_text, 401, "Bad file name or number"}),
    testing::named_by(&BadFile::what));

}  // namespace
}  // namespace zelko
