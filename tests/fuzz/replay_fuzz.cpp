// Fuzzes the replay reader: any bytes as a replay file, parsed, its records
// read to the end, and played on the small stand-in program of the replay
// tests.
//
// Besides the sanitizers it checks what always holds: a file is refused only
// with a ReplayError; the records read never take more bytes than the stream
// holds; each record's time is a time of day; and a replay ends with an
// outcome and its exit status, never by running on without end.
#include <cstdint>
#include <cstdlib>

#include "../host/logic/replay_fakes.hpp"
#include "host/logic/replay_file.hpp"
#include "host/logic/replay_host.hpp"

using namespace zelko::host;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    replay::ReplayFile file;
    try {
        file = replay::parse_replay(std::span(data, size));
    } catch (const replay::ReplayError&) {
        return 0;
    }
    replay::RecordCursor cursor(file.records, file.header.start_time_us);
    replay::Record r;
    std::size_t records = 0;
    for (replay::RecordCursor::Next n; (n = cursor.next(r)) == replay::RecordCursor::Next::record; ++records) {
        if (cursor.offset() > file.records.size()) __builtin_trap();
        if (r.time_us < 0 || r.time_us >= replay::day_us) __builtin_trap();
        if (records > file.records.size()) __builtin_trap();  // every record takes a byte at least
    }
    ReplayHost host(file);
    testing::FakeMachine machine;
    testing::run_program(host, machine);
    if (host.outcome() == ReplayHost::Outcome::playing) __builtin_trap();
    const int status = host.exit_status();
    if (status != 0 && status != 2 && status != 5 && status != 6) __builtin_trap();
    return 0;
}
