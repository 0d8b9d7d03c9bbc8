// The game's options, parsed without starting anything.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "app/command_line.hpp"
#include "changelog.hpp"
#include "parse_words.hpp"

namespace zelko::testing {
namespace {

using app::CommandLine;
using Action = CommandLine::Action;

// The words exclude the program's name, which goes in separately. They come by value so that a
// braced list or a table row can be passed and this copy moved on, leaving the row intact.
CommandLine parse(std::vector<std::string> words) {
    return parse_words(app::parse_command_line, "zelko", std::move(words));
}

// One row of the table below. Trailing fields may be left out, so a row spells out only what
// differs from the defaults; to reach `error` it must also fill in the three fields before it.
struct Case {
    std::vector<std::string> args;
    Action action;
    bool has_dir = false;
    std::string dir = {};
    bool fullscreen = false;
    // The search for an empty text succeeds in any message, so a bad_usage row that leaves this
    // out would check the action alone.
    std::string error = {};  // a part of the message, for bad usage
};

TEST(CommandLine, TableOfArgumentLists) {
    // The rows also pin how options combine: --help wins over an earlier --version, yet a stray
    // argument after --help is still bad usage. --dir takes the next word even if it starts with a
    // dash, -hx is read letter by letter and fails at x, and after -- even --help is a plain
    // argument.
    const Case cases[] = {
        {{}, Action::play},
        {{"--fullscreen"}, Action::play, false, "", true},
        {{"--dir", "/tmp/x"}, Action::play, true, "/tmp/x"},
        {{"--dir=/tmp/y", "--fullscreen"}, Action::play, true, "/tmp/y", true},
        {{"--di", "a b"}, Action::play, true, "a b"},  // an unambiguous abbreviation
        {{"--dir", "-x"}, Action::play, true, "-x"},   // a folder named like an option
        {{"--help"}, Action::help},
        {{"--version"}, Action::version},
        {{"--version", "--help"}, Action::help},
        {{"--dir", "d", "--version"}, Action::version, true, "d"},
        {{"--bogus"}, Action::bad_usage, false, "", false, "--bogus"},
        {{"-x"}, Action::bad_usage, false, "", false, "-x"},
        {{"-h"}, Action::help},
        {{"-h", "--dir", "d"}, Action::help, true, "d"},
        {{"-hx"}, Action::bad_usage, false, "", false, "-x"},
        {{"--dir"}, Action::bad_usage, false, "", false, "--dir needs a folder"},
        {{"--dir="}, Action::bad_usage, true, "", false, "--dir needs a folder"},
        {{"--help=yes"}, Action::bad_usage, false, "", false, "option --help takes no value"},
        {{"--fullscreen", "-xy"}, Action::bad_usage, false, "", true, "unrecognised option -x"},
        {{"--fulls=1"}, Action::bad_usage, false, "", false, "option --fullscreen takes no value"},
        {{"--bogus=1"}, Action::bad_usage, false, "", false, "unrecognised option --bogus"},
        {{"extra"}, Action::bad_usage, false, "", false, "unexpected argument extra"},
        {{"--fullscreen", "--", "--help"}, Action::bad_usage, false, "", true, "unexpected argument --help"},
        {{"--help", "extra"}, Action::bad_usage, false, "", false, "extra"},
    };
    for (const Case& c : cases) {
        std::string shown;
        for (const std::string& a : c.args) shown += " " + a;
        // All rows run through the same checks, so the trace names the failing one, for instance
        // "zelko --dir d --version". It lasts for one pass of the loop.
        SCOPED_TRACE("zelko" + shown);
        const CommandLine line = parse(c.args);
        EXPECT_EQ(line.action, c.action);
        if (c.action == Action::bad_usage) {
            EXPECT_NE(line.error.find(c.error), std::string::npos) << line.error;
            // After bad usage only the action and the message count; the has_dir, dir and
            // fullscreen values of such a row are not compared.
            continue;
        }
        EXPECT_EQ(line.has_dir, c.has_dir);
        EXPECT_EQ(line.dir, c.dir);
        EXPECT_EQ(line.fullscreen, c.fullscreen);
    }
}

TEST(CommandLine, RecordingWatchingAndListingReplays) {
    // This row type has no folder or fullscreen field, so those options appear here only to show
    // that they combine with, or are refused beside, the replay options.
    struct Replays {
        std::vector<std::string> args;
        Action action;
        std::string record = {}, replay = {}, error = {};
    };
    // A replay named as MODE:PLACE, such as 301:1, must come back as the text given, not split
    // into its parts.
    const Replays cases[] = {
        {{"--record", "run.zrp"}, Action::play, "run.zrp"},
        {{"--dir", "d", "--record=run.zrp", "--fullscreen"}, Action::play, "run.zrp"},
        {{"--replay", "run.zrp"}, Action::replay, "", "run.zrp"},
        {{"--replay", "301:1", "--fullscreen"}, Action::replay, "", "301:1"},
        {{"--list-replays"}, Action::list_replays},
        {{"--list-replays", "--help"}, Action::help},
        {{"--replay", "r", "--dir", "d"}, Action::bad_usage, "", "", "--replay cannot go with --dir"},
        {{"--replay", "r", "--record", "f"}, Action::bad_usage, "", "", "--record cannot go with --replay"},
        {{"--list-replays", "--dir", "d"}, Action::bad_usage, "", "", "--list-replays cannot go with --dir"},
        {{"--list-replays", "--replay", "r"}, Action::bad_usage, "", "", "--list-replays goes alone"},
        {{"--record"}, Action::bad_usage, "", "", "option --record needs a file"},
        {{"--record="}, Action::bad_usage, "", "", "option --record needs a file"},
        {{"--replay"}, Action::bad_usage, "", "", "option --replay needs a file or MODE:PLACE"},
    };
    for (const Replays& c : cases) {
        std::string shown;
        for (const std::string& a : c.args) shown += " " + a;
        SCOPED_TRACE("zelko" + shown);
        const CommandLine line = parse(c.args);
        // The message is printed here too, so that a row refused against expectation shows the
        // reason.
        EXPECT_EQ(line.action, c.action) << line.error;
        if (c.action == Action::bad_usage) {
            EXPECT_NE(line.error.find(c.error), std::string::npos) << line.error;
            continue;
        }
        // Both fields are compared for each accepted row, so one that names neither also demands
        // that both stay empty.
        EXPECT_EQ(line.record, c.record);
        EXPECT_EQ(line.replay, c.replay);
    }
}

TEST(CommandLine, UsageNamesEveryOption) {
    const std::string usage = app::usage_text("zelko");
    // Options are sought together with their value's name, so renaming FILE or DIR in the usage
    // text fails here as well.
    for (const char* option : {"--dir DIR", "--fullscreen", "--record FILE", "--replay FILE", "--replay MODE:PLACE",
                               "--list-replays", "-h, --help", "--version", "XDG_DATA_HOME", "replays/last.zrp"}) {
        EXPECT_NE(usage.find(option), std::string::npos) << option;
    }
}

TEST(CommandLine, TheVersionIsTheChangelogsNewestRelease) {
    // The game's screens say v.2.1; its releases are 2.1.N, one changelog
    // entry each.
    const std::string version = released_version();
    // The whole text must match: 2.1.0 and 2.1.07 are refused, and so is the "(none)" given for a
    // changelog without entries.
    EXPECT_TRUE(std::regex_match(version, std::regex(R"(2\.1\.[1-9][0-9]*)"))) << version;
    EXPECT_EQ(app::version_text, "zelko " + version + "\n");
}

TEST(CommandLine, TheManualPageDocumentsEveryOption) {
    // A page that cannot be opened reads as empty text, and then each search below fails.
    std::ifstream page(std::string(ZELKO_SOURCE_DIR) + "/dist/zelko.6");
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    const std::string text((std::istreambuf_iterator<char>(page)), std::istreambuf_iterator<char>());
    // The page's source writes an option's hyphens as \-, so --dir is sought as \-\-dir, with each
    // backslash doubled for C++.
    for (const char* option : {"\\-\\-dir", "\\-\\-fullscreen", "\\-\\-record", "\\-\\-replay", "\\-\\-list\\-replays",
                               "\\-\\-help", "\\-\\-version", "MODE : PLACE", "replays/last.zrp"}) {
        EXPECT_NE(text.find(option), std::string::npos) << option;
    }
}

}  // namespace
}  // namespace zelko::testing
