// The script parser on its own: every command with its line, and the first
// bad line with what is wrong with it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/script/key_presses.hpp"
#include "host/script/script_parser.hpp"

namespace zelko::host {
namespace {

// Hands whole scripts to parse_script as strings and checks the result, with no device or program
// running. One test parses a single good script and compares the commands by index. The other
// walks a table of bad scripts, for which the parser must throw a ScriptError that carries the
// line and the message apart. Lines count from 1, and blank and comment lines are counted too.
TEST(ScriptParser, ReadsEveryCommandWithItsLine) {
    // Given a script using every command, comments, blank lines and CR LF
    const std::string script =
        "# a comment\r\n"
        "key up down left right enter esc backspace space\r\n"
        "\r\n"
        "   # an indented comment\n"
        "key a A \xC3\xA4 1 . # the rest is a comment\n"
        "type Ab \xC3\xA4 # not a comment\n"
        "type  x\n"
        "wait 2.5\n"
        "wait .25 # comment\n"
        "wait 0\n"
        "shot title\n"
        "text final\n"
        "end\n"
        "key enter";
    // When it is parsed
    const std::vector<ScriptCommand> c = parse_script(script);
    // Then each command carries its keys, number or name, and its line
    using K = ScriptCommand::Kind;
    ASSERT_EQ(c.size(), 11u);
    EXPECT_EQ(c[0].line, 2);
    EXPECT_TRUE(same_keys(c[0].keys, {key_up, key_down, key_left, key_right, key_enter, key_esc, key_backspace,
                                      KeyPress{' ', 0}}));
    EXPECT_EQ(c[1].line, 5);
    // The UTF-8 pair C3 A4 arrives as the one code page 437 byte 0x84, and the # ends the list of
    // keys.
    EXPECT_TRUE(same_keys(c[1].keys, {{'a', 0}, {'A', 0}, {0x84, 0}, {'1', 0}, {'.', 0}}));
    EXPECT_EQ(c[2].line, 6);
    std::vector<KeyPress> typed;
    // For type the # is ordinary text. The loop variable is unsigned so that 0x84 does not turn
    // negative where char is signed.
    for (unsigned char ch : std::string("Ab \x84 # not a comment")) typed.push_back({ch, 0});
    EXPECT_TRUE(same_keys(c[2].keys, typed));
    // Only the first space separates the command from its text, so the second one is typed.
    EXPECT_TRUE(same_keys(c[3].keys, {{' ', 0}, {'x', 0}}));
    EXPECT_EQ(c[4].kind, K::wait);
    EXPECT_DOUBLE_EQ(c[4].seconds, 2.5);
    EXPECT_DOUBLE_EQ(c[5].seconds, 0.25);
    EXPECT_DOUBLE_EQ(c[6].seconds, 0.0);
    EXPECT_EQ(c[7].kind, K::shot);
    EXPECT_EQ(c[7].name, "title");
    EXPECT_EQ(c[8].kind, K::text);
    EXPECT_EQ(c[8].name, "final");
    EXPECT_EQ(c[9].kind, K::end);
    EXPECT_EQ(c[9].line, 13);
    // Commands after end are still parsed, and the last line needs no newline.
    EXPECT_EQ(c[10].line, 14);
}

TEST(ScriptParser, RejectsBadLinesNamingTheLine) {
    struct Case {
        const char* script;
        int line;
        const char* message;
    };
    const Case cases[] = {
        {"key up\njump 3\n", 2, "unknown command 'jump'"},
        {"\n\n# c\nKEY up\n", 4, "unknown command 'KEY'"},
        {"key Up\n", 1, "key: bad key name 'Up'"},
        {"key enter ab\n", 1, "key: bad key name 'ab'"},
        {"key \xE2\x82\xAC\n", 1, "key: bad key name '\xE2\x82\xAC'"},  // the euro sign has no byte
        {"key\n", 1, "key: missing key name"},
        {"key # only a comment\n", 1, "key: missing key name"},
        {"wait\n", 1, "wait: missing number of seconds"},
        {"wait -1\n", 1, "wait: bad number '-1'"},
        {"wait 1s\n", 1, "wait: bad number '1s'"},
        {"wait abc\n", 1, "wait: bad number 'abc'"},
        {"wait nan\n", 1, "wait: bad number 'nan'"},
        {"wait inf\n", 1, "wait: bad number 'inf'"},
        {"wait 1e300\n", 1, "wait: bad number '1e300'"},
        {"wait 1 2\n", 1, "wait: unexpected '2'"},
        {"shot\n", 1, "shot: missing name"},
        {"text a b\n", 1, "text: unexpected 'b'"},
        {"end now\n", 1, "end: unexpected 'now'"},
        {"type\n", 1, "type: missing text"},
        {"type \n", 1, "type: missing text"},
        {"key a\ntype a\xE2\x82\xAC\n", 2, "type: '\xE2\x82\xAC' is not a code page 437 character"},
        {"shot ../x\n", 1, "shot: '../x' is not a plain file name (no '/' and no '..')"},
        {"wait 1\nshot /tmp/x\n", 2, "shot: '/tmp/x' is not a plain file name (no '/' and no '..')"},
        {"text a/b\n", 1, "text: 'a/b' is not a plain file name (no '/' and no '..')"},
        {"text ..\n", 1, "text: '..' is not a plain file name (no '/' and no '..')"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        try {
            parse_script(c.script);
            // Reached only when parse_script returns instead of throwing.
            ADD_FAILURE() << "accepted";
        } catch (const ScriptError& e) {
            EXPECT_EQ(e.line, c.line);
            EXPECT_EQ(e.message, c.message);
        }
    }
}

}  // namespace
}  // namespace zelko::host
