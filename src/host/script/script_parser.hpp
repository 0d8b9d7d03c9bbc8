// The script language of the scripted host, parsed apart from any host: a
// script is read whole and checked before anything runs.
//
// Script lines, run in order as the program runs:
//   key NAME...   put keys into the keyboard buffer now: up down left right
//                 enter esc backspace space, or one character (UTF-8,
//                 converted to code page 437; letters are case-sensitive)
//   type TEXT     every character of the rest of the line as a key (a blank
//                 is the space key); the only way to press '#'
//   wait SECONDS  let the program run for that much virtual time (0 to
//                 longest_wait_seconds)
//   shot NAME     NAME.png: the screen now, as an indexed PNG
//   text NAME     NAME.txt (text mode only): 25 rows as UTF-8, then the
//                 cells' attributes, two lowercase hex digits per cell
//                 (NAME is a plain file name: no '/' and no '..')
//   end           stop the program as a closed window would
// A line whose first word starts with '#' is a comment, and outside `type` a
// word starting with '#' starts a comment to the end of the line. Blank lines
// are ignored, and a line may end in CR LF.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "host/host.hpp"

namespace zelko::host {

// A script that cannot run: the 1-based line and what is wrong with it.
struct ScriptError : std::runtime_error {
    ScriptError(int line, std::string message);
    int line;
    std::string message;
};

struct ScriptCommand {
    enum class Kind { keys, wait, shot, text, end };
    Kind kind = Kind::end;
    int line = 0;
    std::vector<KeyPress> keys;  // keys: from `key` or `type`
    double seconds = 0;          // wait
    std::string name;            // shot, text
};

// The longest single wait, in seconds: even ten thousand of them keep
// virtual time's nanoseconds within range.
inline constexpr double longest_wait_seconds = 1e6;

// Parses a whole script; throws ScriptError at the first bad line.
std::vector<ScriptCommand> parse_script(std::string_view script);

}  // namespace zelko::host
