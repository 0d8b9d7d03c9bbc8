// The replay file: what a host gave one run of the program, kept so that the
// run can be played again exactly.
//
// A file is a header, then a zlib stream of records:
//
//   header   8 bytes  magic "ZELKORP\x1A"
//            u16      format version (format_version)
//            u32      length of the rest of the header, up to and with its CRC
//            str8     program version ("2.1")
//            i64      start date: seconds since 1970 (UTC) when the run started, 0 unknown
//            i64      start time of day, microseconds since midnight
//            u8       files (at most most_files), each:
//                       str8 name (a plain file name), u8 kind (0 absent,
//                       1 regular, 2 not a regular file), u32 size, bytes
//            u8       tags (at most most_tags), each: str8 key, u16 size, bytes
//            u32      CRC-32 of the header from the magic word on
//   stream   zlib (deflate with its Adler-32), flushed with Z_SYNC_FLUSH as
//            the run goes, so a file cut anywhere holds a readable prefix
//
// All numbers little-endian; str8 is a length byte and the bytes.
//
// Records, one tag byte each and then their fields (varints are unsigned
// LEB128, signed ones zigzagged; "time" is a delta in microseconds from the
// last time in the stream, which starts at the header's start time):
//
//   0x00-0x3F  time reading, the tag itself the delta (0-63 us)
//   0x40       time reading: signed varint delta
//   0x41       frame shown: signed varint stamp delta, u32 CRC-32 of the frame
//   0x42       key posted: varint call gap, signed varint stamp delta, u8 char, u8 scan code
//   0x43       sound-pending answer: f64 seconds
//   0x44       files-changed answer: varint size, bytes
//   0x45       the run ended inside a host call: varint call gap, signed varint stamp delta, u8 status
//   0x46       an error thrown by the host: varint call gap, varint size, message bytes
//   0x47       finish: signed varint stamp delta, u8 status (the last record of a whole run)
//   0x48       mark: where a kept game starts
//   0x49       stop: a kept part of a run ends after this call (varint call gap)
//   0x4A       sync: nothing happened for sync_calls calls (varint call gap)
//
// The "call gap" counts the host calls since the last record that carries
// one; the first call of a run is call 1. Every host call counts (attach and
// finish do not). No more than sync_calls calls pass between two records,
// so a replay that makes calls the recording has not is found out.
//
// A replay file is outside input: every size is capped, every count is
// checked, and what cannot be read is a ReplayError saying why.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/host.hpp"

namespace zelko::host::replay {

inline constexpr char magic[8] = {'Z', 'E', 'L', 'K', 'O', 'R', 'P', '\x1A'};
inline constexpr std::uint16_t format_version = 1;

// A data file of the program is at most ten items of 32767 bytes with their
// quotes and line ends; one byte beyond that is kept too, so that a file
// longer than any valid one is still too long when played again.
inline constexpr std::size_t largest_kept_file = 10 * (32767 + 2 + 2) + 1;
inline constexpr std::size_t most_files = 8;
inline constexpr std::size_t most_tags = 16;
inline constexpr std::size_t longest_tag_value = 1024;
inline constexpr std::size_t longest_answer = 4096;          // a files-changed answer or an error message
inline constexpr std::size_t longest_unpacked = 64u << 20;   // the record stream, unpacked
inline constexpr std::size_t longest_header = 64 + most_files * (2 + 255 + 5 + largest_kept_file) +
                                              most_tags * (1 + 255 + 2 + longest_tag_value);
inline constexpr std::int64_t day_us = 86'400'000'000;
inline constexpr std::uint64_t sync_calls = 1000;

// Why a file cannot be replayed at all.
struct ReplayError : std::runtime_error {
    enum class Kind { not_replay, other_version, damaged };
    ReplayError(Kind why, const std::string& message) : std::runtime_error(message), kind(why) {}
    Kind kind;
};

struct ReplayHeader {
    struct File {
        enum class Kind : std::uint8_t { absent = 0, regular = 1, other = 2 };
        std::string name;
        Kind kind = Kind::absent;
        std::string bytes;  // regular: at most largest_kept_file
    };
    std::string program_version;
    std::int64_t start_date = 0;     // seconds since 1970, UTC
    std::int64_t start_time_us = 0;  // microseconds since local midnight
    std::vector<File> files;
    std::vector<std::pair<std::string, std::string>> tags;

    const File* file(std::string_view name) const;
    // The value of a tag, empty when there is none.
    std::string tag(std::string_view key) const;
};

// A plain file name: 1 to 64 of A-Z a-z 0-9 . _ -, not "." or "..".
bool plain_name(std::string_view name);

// The file `name` in `folder` as the header keeps it: its bytes (at most
// largest_kept_file), absent, or there but no regular file.
ReplayHeader::File file_as_found(const std::filesystem::path& folder, const std::string& name);
// A header holding the files `names` of `folder` as they are now.
ReplayHeader header_for(const std::filesystem::path& folder, std::span<const char* const> names,
                        std::string program_version, std::int64_t start_date, std::int64_t start_time_us);
// Puts the header's files into `folder` as they were found: a regular file
// with its bytes, a folder for one that was no regular file, nothing for an
// absent one; each made new, never over an entry already there. False with
// `error` set when one cannot be made.
bool put_files(const ReplayHeader& header, const std::filesystem::path& folder, std::string& error);

// The header's bytes. Throws std::invalid_argument when it breaks a cap.
std::vector<std::uint8_t> encode_header(const ReplayHeader& header);

// --- records ------------------------------------------------------------------

struct Record {
    enum class Kind : std::uint8_t { time, frame, key, sound, files, end, error, finish, mark, stop, sync };
    Kind kind = Kind::time;
    std::int64_t time_us = 0;     // time, frame, key, end, finish: the time of day it was read or stamped
    std::int64_t elapsed_us = 0;  // that time as the run's elapsed time (never going back)
    std::uint64_t call = 0;       // key, end, error, stop, sync: the host call it belongs to
    std::uint32_t crc = 0;        // frame
    KeyPress key;                 // key
    double seconds = 0;           // sound
    int status = 0;               // end, finish
    std::string text;             // files, error
};

// The run's elapsed time from time-of-day readings: a reading below the one
// before is taken across midnight when that is the nearer way; time never
// goes back.
class Timeline {
public:
    explicit Timeline(std::int64_t start_us = 0) : last_us_(start_us) {}
    std::int64_t at(std::int64_t time_us);
    std::int64_t elapsed_us() const { return elapsed_us_; }

private:
    std::int64_t last_us_;
    std::int64_t elapsed_us_ = 0;
};

// A time of day in seconds as the stream keeps it: whole microseconds in
// [0, a day). The program gets from_us(to_us(t)), which a replay gives back
// exactly.
std::int64_t to_us(double seconds);
inline double from_us(std::int64_t us) { return static_cast<double>(us) / 1e6; }

// Appends records to an unpacked stream.
class RecordEncoder {
public:
    explicit RecordEncoder(std::int64_t start_time_us) : last_time_us_(start_time_us) {}

    void time(std::vector<std::uint8_t>& out, std::int64_t time_us);
    void frame(std::vector<std::uint8_t>& out, std::int64_t stamp_us, std::uint32_t crc);
    void key(std::vector<std::uint8_t>& out, std::uint64_t call, std::int64_t stamp_us, KeyPress key);
    void sound(std::vector<std::uint8_t>& out, double seconds);
    void files(std::vector<std::uint8_t>& out, std::string_view answer);
    void end(std::vector<std::uint8_t>& out, std::uint64_t call, std::int64_t stamp_us, int status);
    void error(std::vector<std::uint8_t>& out, std::uint64_t call, std::string_view message);
    void finish(std::vector<std::uint8_t>& out, std::int64_t stamp_us, int status);
    static void mark(std::vector<std::uint8_t>& out);
    void sync(std::vector<std::uint8_t>& out, std::uint64_t call);
    // A stop after `call`, leaving the encoder as it was (a kept part ends there).
    std::vector<std::uint8_t> stop(std::uint64_t call) const;

private:
    void stamp(std::vector<std::uint8_t>& out, std::int64_t time_us);
    void gap(std::vector<std::uint8_t>& out, std::uint64_t call);

    std::int64_t last_time_us_;
    std::uint64_t last_call_ = 0;
};

// Reads records one after the other from an unpacked stream.
class RecordCursor {
public:
    RecordCursor(std::span<const std::uint8_t> records, std::int64_t start_time_us);

    enum class Next { record, end, partial, bad };
    // The next record into `out`: `end` when the stream is used up, `partial`
    // when it stops inside a record, `bad` (with why()) for bytes that are
    // no record.
    Next next(Record& out);
    const std::string& why() const { return why_; }
    std::size_t offset() const { return pos_; }

private:
    bool byte(std::uint8_t& b);
    bool varint(std::uint64_t& v);
    bool signed_varint(std::int64_t& v);
    bool stamp(Record& r);
    bool gap(Record& r);
    bool text(Record& r);
    Next fail(std::string why);

    std::span<const std::uint8_t> data_;
    std::size_t pos_ = 0;
    bool short_ = false;  // a read ran past the end
    std::string why_;
    std::int64_t last_time_us_;
    std::uint64_t last_call_ = 0;
    Timeline timeline_;
};

// --- whole files --------------------------------------------------------------

struct ReplayFile {
    ReplayHeader header;
    std::vector<std::uint8_t> records;  // the unpacked stream
    enum class End { complete, cut, damaged };
    End end = End::complete;  // how the stream ended
    std::string end_message;  // damaged: what is wrong
};

// Parses a whole file. Throws ReplayError when it is not a replay, from
// another format version, or its header is damaged; damage in the stream
// shows as End::damaged after the records before it.
ReplayFile parse_replay(std::span<const std::uint8_t> bytes);
// The same from a file (a regular file, at most what a replay can hold);
// std::runtime_error when it cannot be read.
ReplayFile read_replay(const std::filesystem::path& path);
// A file's header alone, its stream not read.
ReplayHeader read_header(const std::filesystem::path& path);

// Where a writer's bytes go. A sink that fails says so once on standard
// error and takes no more; the run goes on.
class ByteSink {
public:
    virtual ~ByteSink() = default;
    // False once the bytes could not be written.
    virtual bool write(std::span<const std::uint8_t> bytes) = 0;
};

// A sink keeping the bytes in memory.
class MemorySink final : public ByteSink {
public:
    bool write(std::span<const std::uint8_t> b) override {
        bytes.insert(bytes.end(), b.begin(), b.end());
        return true;
    }
    std::vector<std::uint8_t> bytes;
};

// The header, then the stream, compressed as records come.
class ReplayWriter {
public:
    // Writes the header at once. The sinks stay owned by the caller.
    ReplayWriter(const ReplayHeader& header, std::vector<ByteSink*> sinks);
    ~ReplayWriter();
    ReplayWriter(const ReplayWriter&) = delete;
    ReplayWriter& operator=(const ReplayWriter&) = delete;

    // Compresses `records` and hands them to the sinks with a sync flush:
    // everything so far can be read back.
    void flush(std::span<const std::uint8_t> records);
    // The last records and the end of the stream. Only the first call counts.
    void finish(std::span<const std::uint8_t> records);
    bool finished() const { return finished_; }

private:
    void deflate_out(std::span<const std::uint8_t> records, int mode);

    struct Stream;
    Stream* stream_ = nullptr;
    std::vector<ByteSink*> sinks_;
    std::vector<bool> failed_;
    bool finished_ = false;
};

// A whole file in memory: the header and all of `records` compressed.
std::vector<std::uint8_t> whole_file(const ReplayHeader& header, std::span<const std::uint8_t> records);

// A sink writing to an open file descriptor (closed with the sink), naming
// `path` when it fails.
class FileSink final : public ByteSink {
public:
    FileSink(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
    ~FileSink() override;
    FileSink(const FileSink&) = delete;
    FileSink& operator=(const FileSink&) = delete;
    bool write(std::span<const std::uint8_t> bytes) override;

private:
    int fd_;
    std::string path_;
    bool failed_ = false;
};

}  // namespace zelko::host::replay
