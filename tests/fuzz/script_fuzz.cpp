// Fuzzes the headless runner's script parser over arbitrary bytes, linked
// with the parser alone.
//
// Checks besides the sanitizers: a bad script throws only ScriptError, with
// a line that exists; every command parsed names an existing line, a wait is
// a finite number of seconds from 0 to the longest wait, a key command holds
// keys, and a shot or text command has a name.
#include <cmath>
#include <cstdint>
#include <string_view>

#include "host/script/script_parser.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view script(reinterpret_cast<const char*>(data), size);
    int lines = 1;
    for (char c : script) lines += c == '\n' ? 1 : 0;
    using zelko::host::ScriptCommand;
    using zelko::host::longest_wait_seconds;
    try {
        for (const ScriptCommand& command : zelko::host::parse_script(script)) {
            if (command.line < 1 || command.line > lines) __builtin_trap();
            switch (command.kind) {
            case ScriptCommand::Kind::wait:
                if (!std::isfinite(command.seconds) || command.seconds < 0 || command.seconds > longest_wait_seconds) {
                    __builtin_trap();
                }
                break;
            case ScriptCommand::Kind::keys:
                if (command.keys.empty()) __builtin_trap();
                break;
            case ScriptCommand::Kind::shot:
            case ScriptCommand::Kind::text:
                if (command.name.empty()) __builtin_trap();
                break;
            case ScriptCommand::Kind::end:
                break;
            }
        }
    } catch (const zelko::host::ScriptError& error) {
        if (error.line < 1 || error.line > lines) __builtin_trap();
    }
    return 0;
}
