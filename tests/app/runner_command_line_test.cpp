// The runner's options, parsed without running anything.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "app/runner_command_line.hpp"
#include "changelog.hpp"
#include "parse_words.hpp"

namespace zelko::testing {
namespace {

using app::RunnerCommandLine;
using Action = RunnerCommandLine::Action;

// Tests here parse through this helper, which passes the program name apart from the words, so
// each argument list holds only what a user types after it. The list is taken by value: a table
// row is copied in and stays intact for the trace and the comparisons.
RunnerCommandLine parse(std::vector<std::string> words) {
    return parse_words(app::parse_runner_command_line, "zelko-headless", std::move(words));
}

// Brackets mark where each argument begins and ends, so a failing row with an empty word or a
// blank inside one can still be read: {"--dir", "", "s"} becomes "zelko-headless [--dir] [] [s]".
std::string shown(const std::vector<std::string>& args) {
    std::string line = "zelko-headless";
    for (const std::string& a : args) line += " [" + a + "]";
    return line;
}

// Clock times are compared as seconds since midnight, so this is 43200, the value expected when no
// --clock is given.
constexpr double noon = 12 * 3600.0;

TEST(RunnerCommandLine, TableOfGoodArgumentLists) {
    // A row states only what its arguments change. Fields left out keep these defaults, which are
    // also what the parser must deliver for an option that is absent.
    struct Case {
        std::vector<std::string> args;
        Action action;
        std::string script = {};
        std::string dir = ".";
        std::string out = ".";
        double clock = noon;
    };
    // Clock values worked out: 23:59:59 is 82800 + 3540 + 59 = 86399, and 1:2:3 is 3600 + 120 + 3
    // = 3723, so single digits are accepted in all three fields.
    const Case cases[] = {
        {{"s"}, Action::run, "s"},
        {{"--dir", "d", "--out", "o", "--clock", "23:59:59", "s"}, Action::run, "s", "d", "o", 86399},
        {{"--clock=1:2:3", "s"}, Action::run, "s", ".", ".", 3723},
        {{"--clock", "00:00:00", "s"}, Action::run, "s", ".", ".", 0},
        {{"--clock", "1:00:00", "--clock", "2:00:00", "s"}, Action::run, "s", ".", ".", 7200},  // the last counts
        {{"--di=a b", "--ou", "x", "s"}, Action::run, "s", "a b", "x"},  // unambiguous abbreviations
        {{"--dir", "-x", "s"}, Action::run, "s", "-x"},                  // a folder named like an option
        {{"--", "--help"}, Action::run, "--help"},                       // "--" ends the options
        {{"-"}, Action::run, "-"},
        {{"--help"}, Action::help},
        {{"--version"}, Action::version},
        // --help and --version act where they stand: what follows is not looked at
        {{"--help", "--bogus"}, Action::help},
        {{"--clock", "9:00:00", "--version", "a", "b"}, Action::version},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(shown(c.args));
        const RunnerCommandLine line = parse(c.args);
        EXPECT_EQ(line.action, c.action) << line.error;
        EXPECT_EQ(line.error, "");
        // Help and version rows give no values to compare. The row with 9:00:00 before --version
        // still has noon in its clock field, so going on could fail it for no good reason.
        if (c.action != Action::run) continue;
        EXPECT_EQ(line.script, c.script);
        EXPECT_EQ(line.dir, c.dir);
        EXPECT_EQ(line.out, c.out);
        EXPECT_DOUBLE_EQ(line.clock, c.clock);
    }
}

TEST(RunnerCommandLine, TableOfBadArgumentListsSaysWhatIsWrong) {
    struct Case {
        std::vector<std::string> args;
        std::string error;
    };
    // Puts the same text into the argument and the expected message, so the parser must quote the
    // value exactly as typed, blanks and all. The empty text expects "bad --clock '', expected
    // HH:MM:SS", unlike an empty --dir, which counts as a missing folder. The closing "s" leaves
    // the time as the only fault.
    const auto clock = [](const std::string& text) {
        return Case{{"--clock", text, "s"}, "bad --clock '" + text + "', expected HH:MM:SS"};
    };
    // The first fault from the left decides: --bogus is reported although --help follows it.
    // Messages carry the full option name without its value, so --vers=1 is reported as --version
    // and --fast=1 as --fast.
    const Case cases[] = {
        {{}, "no script given"},
        {{"--dir", "d"}, "no script given"},
        {{"a", "b"}, "more than one script given"},
        {{"s", "--help"}, "more than one script given"},  // options end at the script
        clock("24:00:00"),
        clock("12:60:00"),
        clock("12:00:60"),
        clock("12:00"),
        clock("12:00:00x"),
        clock("12:00:00:00"),
        clock(""),
        clock("1a:00:00"),
        clock("123:00:00"),
        clock("12:059:00"),
        clock("12::00"),
        clock(" 1:2:3"),
        clock("-1:00:00"),
        {{"--clock"}, "option --clock needs a time HH:MM:SS"},
        {{"--dir"}, "option --dir needs a folder"},
        {{"s", "--out"}, "more than one script given"},
        {{"--out"}, "option --out needs a folder"},
        {{"--out=", "s"}, "option --out needs a folder"},
        {{"--dir", "", "s"}, "option --dir needs a folder"},
        {{"--fast", "s"}, "unrecognised option --fast"},
        {{"--fast=1", "s"}, "unrecognised option --fast"},
        {{"--bogus", "--help"}, "unrecognised option --bogus"},
        {{"--help=yes"}, "option --help takes no value"},
        {{"--vers=1"}, "option --version takes no value"},
        {{"-h"}, "unrecognised option -h"},
        {{"--dir=a", "-xy", "s"}, "unrecognised option -x"},  // the first of a cluster
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(shown(c.args));
        const RunnerCommandLine line = parse(c.args);
        EXPECT_EQ(line.action, Action::bad_usage);
        EXPECT_EQ(line.error, c.error);
    }
}

TEST(RunnerCommandLine, RecordingAndReplayingTakeTheirFilesAndRefuseWhatCannotGoWithThem) {
    struct Case {
        std::vector<std::string> args;
        Action action;
        std::string error = {};  // for bad usage, the whole message
        std::string record = {}, replay = {}, gif = {}, script = {};
        // Tells a --dir that was typed from the default folder, which the dir value alone cannot
        // do if someone types "--dir .".
        bool dir_given = false;
    };
    // With --replay the script may be left out, though a plain run without one is bad usage. The
    // ties run both ways: --clock and --record are refused beside --replay, and --gif is refused
    // without it.
    const Case cases[] = {
        {{"--record", "run.zrp", "s"}, Action::run, "", "run.zrp", "", "", "s"},
        {{"--replay", "run.zrp"}, Action::replay, "", "", "run.zrp"},
        {{"--replay", "r", "--dir", "d", "--out", "o", "--gif", "a.gif", "shots"}, Action::replay, "", "", "r", "a.gif",
         "shots", true},
        {{"--replay", "r", "--clock", "1:00:00"}, Action::bad_usage, "--clock cannot go with --replay: the time is the recording's"},
        {{"--replay", "r", "--record", "f"}, Action::bad_usage, "--record cannot go with --replay"},
        {{"--gif", "a.gif", "s"}, Action::bad_usage, "--gif goes only with --replay"},
        {{"--replay", "r", "a", "b"}, Action::bad_usage, "more than one script given"},
        {{"--record"}, Action::bad_usage, "option --record needs a file"},
        {{"--replay=", "s"}, Action::bad_usage, "option --replay needs a file"},
        {{"--replay", "r", "--gif"}, Action::bad_usage, "option --gif needs a file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(shown(c.args));
        const RunnerCommandLine line = parse(c.args);
        EXPECT_EQ(line.action, c.action);
        EXPECT_EQ(line.error, c.error);
        // For bad usage only the message is settled. The row with --replay r and --record f leaves
        // both expected names empty, so comparing them would demand something the table does not
        // mean to say.
        if (c.action == Action::bad_usage) continue;
        EXPECT_EQ(line.record, c.record);
        EXPECT_EQ(line.replay, c.replay);
        EXPECT_EQ(line.gif, c.gif);
        EXPECT_EQ(line.script, c.script);
        EXPECT_EQ(line.dir_given, c.dir_given);
    }
}

TEST(RunnerCommandLine, EachParseStartsAfresh) {
    // Given a parse that stopped half-way and one that went to the end
    parse({"--dir", "a", "--bogus", "x"});
    // Both earlier calls are made for their side effects alone. This one sets a folder and 3600
    // seconds, so finding "." and noon afterwards shows that the defaults were restored.
    parse({"--dir", "a", "--out", "b", "--clock", "1:00:00", "s"});
    // When another command line is parsed
    const RunnerCommandLine line = parse({"t"});
    // Then nothing of the earlier ones is left over
    EXPECT_EQ(line.action, Action::run) << line.error;
    EXPECT_EQ(line.script, "t");
    EXPECT_EQ(line.dir, ".");
    EXPECT_DOUBLE_EQ(line.clock, noon);
}

TEST(RunnerCommandLine, UsageNamesEveryOptionAndExitStatus) {
    const std::string usage = app::runner_usage_text("zelko-headless");
    // Searching backwards from position 0 can match only at the very start, so a result of 0 means
    // the text begins with these two lines; more may follow them.
    EXPECT_EQ(usage.rfind("usage: zelko-headless [--dir DIR] [--out DIR] [--clock HH:MM:SS] [--record FILE] SCRIPT\n"
                          "       zelko-headless --replay FILE [--dir DIR] [--out DIR] [--gif FILE] [SCRIPT]\n",
                          0),
              0u);
    // The exit statuses are sought with two blanks on each side, so a digit inside other text does
    // not pass for one. Changing the column layout of that list breaks this check.
    for (const char* part : {"--dir DIR", "--out DIR", "--clock HH:MM:SS", "--record FILE", "--replay FILE",
                             "--gif FILE", "--help", "--version", "  0  ", "  1  ", "  2  ", "  3  ", "  4  ", "  5  ",
                             "  6  "}) {
        EXPECT_NE(usage.find(part), std::string::npos) << part;
    }
    // The version text must equal the released version, line end included, so the two have to
    // change together.
    EXPECT_EQ(app::runner_version_text, "zelko-headless " + released_version() + "\n");
}

TEST(RunnerCommandLine, TheManualPageDocumentsEveryOptionAndExitStatus) {
    // If the page cannot be opened, the text below is simply empty and each search fails with the
    // name of its part.
    std::ifstream page(std::string(ZELKO_SOURCE_DIR) + "/dist/zelko-headless.6");
    // The extra parentheses around the first iterator keep this from being read as the declaration
    // of a function.
    const std::string text((std::istreambuf_iterator<char>(page)), std::istreambuf_iterator<char>());
    // The page is searched as source, where an option's hyphens are written "\-", so "\\-\\-dir"
    // here looks for \-\-dir. The line end after ".B 5" keeps a longer entry from matching.
    for (const char* part : {"\\-\\-dir", "\\-\\-out", "\\-\\-clock", "\\-\\-record", "\\-\\-replay", "\\-\\-gif",
                             "\\-\\-help", "\\-\\-version", ".B 5\n", ".B 6\n"}) {
        EXPECT_NE(text.find(part), std::string::npos) << part;
    }
}

}  // namespace
}  // namespace zelko::testing
