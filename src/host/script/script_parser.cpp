/*
 * Turns the text of a script into a list of commands, checking everything before any of it can
 * run. The text is cut into lines, blank and comment lines are dropped, and each remaining line is
 * split into words that fill one command. The splitting works on views into the caller's text, but
 * commands hold their own keys and strings, so they may outlive it. The first bad line throws with
 * its number, and no partial list is returned.
 */
#include "host/script/script_parser.hpp"

#include <charconv>
#include <cmath>
#include <optional>

#include "common/cp437.hpp"

namespace zelko::host {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// Splits off the next word at `pos`; empty at the end of the line.
std::string_view next_word(std::string_view line, std::size_t& pos) {
    while (pos < line.size() && is_blank(line[pos])) ++pos;
    const std::size_t start = pos;
    while (pos < line.size() && !is_blank(line[pos])) ++pos;
    // At the end of the line `start` equals the size, which substr accepts, so the result is empty
    // rather than an exception.
    return line.substr(start, pos - start);
}

// The words of the rest of the line, up to a word starting with '#'.
std::vector<std::string_view> words_of(std::string_view line, std::size_t pos) {
    std::vector<std::string_view> words;
    // Only a leading '#' starts a comment: "a b#c #d" gives "a" and "b#c".
    for (std::string_view w = next_word(line, pos); !w.empty() && w[0] != '#'; w = next_word(line, pos)) {
        words.push_back(w);
    }
    return words;
}

// One UTF-8 character as its code page 437 key, if it is exactly one
// character with a byte in the code page.
std::optional<std::uint8_t> single_character(std::string_view text) {
    std::size_t pos = 0;
    const char32_t cp = cp437::decode_utf8(text, pos);
    // Bytes left over mean more than one character: "ab" stops at pos 1 of 2 and is refused.
    if (pos != text.size() || cp == 0xFFFD) return std::nullopt;
    return cp437::from_unicode(cp);
}

std::optional<KeyPress> key_named(std::string_view name) {
    // "space" needs a name because blanks separate the words, so a blank can never arrive here as
    // a character.
    static constexpr struct {
        std::string_view name;
        KeyPress key;
    } named[] = {{"up", key_up},       {"down", key_down},           {"left", key_left},
                 {"right", key_right}, {"enter", key_enter},         {"esc", key_esc},
                 {"backspace", key_backspace}, {"space", KeyPress{' ', 0}}};
    for (const auto& n : named) {
        if (n.name == name) return n.key;
    }
    if (const auto ch = single_character(name); ch && *ch != 0) return KeyPress{*ch, 0};
    return std::nullopt;
}

std::string quoted(std::string_view s) { return "'" + std::string(s) + "'"; }

// Expects a line with at least one word, which parse_script ensures. `pos` is left on the blank
// after the command word, and `type` relies on that.
ScriptCommand parse_line(std::string_view line, int number) {
    std::size_t pos = 0;
    const std::string_view word = next_word(line, pos);
    ScriptCommand command;
    command.line = number;
    if (word == "type") {
        // The text is the rest of the line after the one blank that ends the
        // command word; further blanks are space keys.
        const std::string_view text = pos < line.size() ? line.substr(pos + 1) : std::string_view{};
        if (text.empty()) throw ScriptError(number, "type: missing text");
        command.kind = ScriptCommand::Kind::keys;
        // The decoder moves `i` past each character, so on an error `start` to `i` are exactly the
        // bytes to quote.
        for (std::size_t i = 0; i < text.size();) {
            const std::size_t start = i;
            const char32_t cp = cp437::decode_utf8(text, i);
            const auto ch = cp == 0xFFFD ? std::nullopt : cp437::from_unicode(cp);
            if (!ch || *ch == 0) {
                throw ScriptError(number, "type: " + quoted(text.substr(start, i - start)) + " is not a code page 437 character");
            }
            command.keys.push_back(KeyPress{*ch, 0});
        }
        // Returns before words_of, which would cut the text at a word starting with '#' and lose
        // repeated blanks.
        return command;
    }
    const std::vector<std::string_view> args = words_of(line, pos);
    auto expect_one = [&](std::string_view what) {
        if (args.empty()) throw ScriptError(number, std::string(word) + ": missing " + std::string(what));
        if (args.size() > 1) throw ScriptError(number, std::string(word) + ": unexpected " + quoted(args[1]));
        return args[0];
    };
    if (word == "key") {
        if (args.empty()) throw ScriptError(number, "key: missing key name");
        command.kind = ScriptCommand::Kind::keys;
        for (std::string_view name : args) {
            const auto key = key_named(name);
            if (!key) throw ScriptError(number, "key: bad key name " + quoted(name));
            command.keys.push_back(*key);
        }
    } else if (word == "wait") {
        const std::string_view text = expect_one("number of seconds");
        double seconds = 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
        // The whole word must be a number, so "1.5x" fails on its leftover "x". from_chars also
        // reads "inf" and "nan"; isfinite refuses those. Both 0 and the longest wait itself pass.
        if (error != std::errc{} || end != text.data() + text.size() || !std::isfinite(seconds) || seconds < 0 ||
            seconds > longest_wait_seconds) {
            throw ScriptError(number, "wait: bad number " + quoted(text));
        }
        command.kind = ScriptCommand::Kind::wait;
        command.seconds = seconds;
    } else if (word == "shot" || word == "text") {
        command.kind = word == "shot" ? ScriptCommand::Kind::shot : ScriptCommand::Kind::text;
        command.name = std::string(expect_one("name"));
        // The name is a file in the out folder, never a way out of it.
        // ((quoted) in parentheses: a std::string argument would otherwise
        // bring in std::quoted by argument-dependent lookup.)
        if (command.name.find('/') != std::string::npos || command.name.find("..") != std::string::npos) {
            throw ScriptError(number, std::string(word) + ": " + (quoted)(command.name) +
                                          " is not a plain file name (no '/' and no '..')");
        }
    } else if (word == "end") {
        if (!args.empty()) throw ScriptError(number, "end: unexpected " + quoted(args[0]));
        command.kind = ScriptCommand::Kind::end;
    } else {
        throw ScriptError(number, "unknown command " + quoted(word));
    }
    return command;
}

}  // namespace

// The base class is initialised first, so `text` is copied into what() before it is moved into
// `message`.
ScriptError::ScriptError(int line_number, std::string text)
    : std::runtime_error("line " + std::to_string(line_number) + ": " + text), line(line_number), message(std::move(text)) {}

std::vector<ScriptCommand> parse_script(std::string_view script) {
    std::vector<ScriptCommand> commands;
    int number = 0;
    std::size_t start = 0;
    while (start < script.size()) {
        std::size_t end = script.find('\n', start);
        // A last line without a newline still counts; `start` then passes the size and ends the
        // loop.
        if (end == std::string_view::npos) end = script.size();
        std::string_view line = script.substr(start, end - start);
        start = end + 1;
        // Counted before any line is skipped, so errors give the line's place in the script as
        // written.
        ++number;
        // Left in place, the CR would join the last word ("end" would be unknown) or become part
        // of the text of `type`.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        std::size_t pos = 0;
        const std::string_view first = next_word(line, pos);
        if (first.empty() || first[0] == '#') continue;
        commands.push_back(parse_line(line, number));
    }
    return commands;
}

}  // namespace zelko::host
