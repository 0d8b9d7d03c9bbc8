/*
 * Turns a run's header and records into the bytes of a replay file and back. A file is an unpacked
 * header with its own CRC, followed by one zlib stream of records. RecordEncoder and RecordCursor
 * mirror each other: both carry the last time and call number, so records hold differences and
 * must be read in the order written, from the same start time. ReplayWriter packs encoded records
 * for its sinks; parse_replay unpacks them and tells whether the stream was complete, cut or
 * damaged. file_as_found and put_files carry data files between a folder and the header.
 */
#include "host/logic/replay_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

namespace zelko::host::replay {

namespace {

// The first byte of a record. Values up to 0x3F are a whole time record, the byte being the step
// in microseconds, so the tags proper start at 0x40. These values are in the files, so changing
// one changes the format.
enum Tag : std::uint8_t {
    small_time_last = 0x3F,
    tag_time = 0x40,
    tag_frame = 0x41,
    tag_key = 0x42,
    tag_sound = 0x43,
    tag_files = 0x44,
    tag_end = 0x45,
    tag_error = 0x46,
    tag_finish = 0x47,
    tag_mark = 0x48,
    tag_stop = 0x49,
    tag_sync = 0x4A,
};

using Bytes = std::vector<std::uint8_t>;

void put_u8(Bytes& out, std::uint8_t v) { out.push_back(v); }
// Least significant byte first, whatever the machine's own order: 0x1234 in 2 bytes gives 34 12.
void put_le(Bytes& out, std::uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
// Seven bits to a byte, lowest first, with the top bit set while more follow: 300 gives AC 02, and
// values below 128 take one byte.
void put_varint(Bytes& out, std::uint64_t v) {
    while (v >= 0x80) {
        out.push_back(static_cast<std::uint8_t>(v | 0x80));
        v >>= 7;
    }
    out.push_back(static_cast<std::uint8_t>(v));
}
// Folds the sign into the lowest bit, so that small steps back stay as short as small steps on: 0,
// -1, 1, -2 become 0, 1, 2, 3.
std::uint64_t zigzag(std::int64_t v) {
    return (static_cast<std::uint64_t>(v) << 1) ^ static_cast<std::uint64_t>(v >> 63);
}
// Undoes zigzag: 3 is 1 with the low bit set, and 1 ^ -1 gives -2.
std::int64_t unzigzag(std::uint64_t v) {
    return static_cast<std::int64_t>(v >> 1) ^ -static_cast<std::int64_t>(v & 1);
}
// The length goes into a single byte, which is why 255 is the limit.
void put_str8(Bytes& out, std::string_view s) {
    if (s.size() > 255) throw std::invalid_argument("replay header: a text longer than 255 bytes");
    put_u8(out, static_cast<std::uint8_t>(s.size()));
    out.insert(out.end(), s.begin(), s.end());
}
// Differences of times as the stream holds them: wrapping like the clock
// would make no sense, so an absurd difference is clamped.
std::int64_t difference(std::int64_t a, std::int64_t b) {
    const std::int64_t d = a - b;
    // RecordCursor::stamp accepts the same range, so a clamped difference does not fail its range
    // test.
    return std::clamp<std::int64_t>(d, -4 * day_us, 4 * day_us);
}

// Reads fields from the header, refusing to run past its end.
class HeaderReader {
public:
    explicit HeaderReader(std::span<const std::uint8_t> data) : data_(data) {}
    std::uint64_t le(int bytes) {
        // Checked before reading, so a field that is cut short throws without touching bytes past
        // the end.
        need(static_cast<std::size_t>(bytes));
        std::uint64_t v = 0;
        for (int i = 0; i < bytes; ++i) v |= static_cast<std::uint64_t>(data_[pos_ + static_cast<std::size_t>(i)]) << (8 * i);
        pos_ += static_cast<std::size_t>(bytes);
        return v;
    }
    std::string bytes(std::size_t n) {
        need(n);
        std::string s(reinterpret_cast<const char*>(data_.data() + pos_), n);
        pos_ += n;
        return s;
    }
    std::string str8() { return bytes(static_cast<std::size_t>(le(1))); }
    std::size_t pos() const { return pos_; }
    bool at_end() const { return pos_ == data_.size(); }

private:
    void need(std::size_t n) const {
        // pos_ does not exceed the size, so the subtraction cannot wrap, while pos_ + n could for
        // a huge n.
        if (n > data_.size() - pos_) throw ReplayError(ReplayError::Kind::damaged, "the replay's header is cut short");
    }
    std::span<const std::uint8_t> data_;
    std::size_t pos_ = 0;
};

[[noreturn]] void damaged(const std::string& why) { throw ReplayError(ReplayError::Kind::damaged, why); }

std::uint32_t crc_of(std::span<const std::uint8_t> bytes) {
    std::uint32_t crc = static_cast<std::uint32_t>(::crc32(0, nullptr, 0));
    // crc32 takes at most a uInt at a time.
    for (std::size_t done = 0; done < bytes.size();) {
        const std::size_t n = std::min<std::size_t>(bytes.size() - done, 1u << 30);
        crc = static_cast<std::uint32_t>(::crc32(crc, bytes.data() + done, static_cast<uInt>(n)));
        done += n;
    }
    return crc;
}

}  // namespace

// --- header -------------------------------------------------------------------

const ReplayHeader::File* ReplayHeader::file(std::string_view name) const {
    // Null when there is no such file. The pointer leads into `files` and is good only until that
    // vector changes.
    for (const File& f : files) {
        if (f.name == name) return &f;
    }
    return nullptr;
}

// The first tag with this key counts. A missing tag and an empty one look the same to the caller.
std::string ReplayHeader::tag(std::string_view key) const {
    for (const auto& [k, v] : tags) {
        if (k == key) return v;
    }
    return {};
}

// There is no slash among the allowed characters, so a name joined to a folder stays directly
// inside it. "." and ".." would pass the character test and are refused by name.
bool plain_name(std::string_view name) {
    if (name.empty() || name.size() > 64 || name == "." || name == "..") return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
               c == '-';
    });
}

// Takes one file into a header: absent, other (something there that cannot be read as a regular
// file), or regular with its bytes, which stop at largest_kept_file.
ReplayHeader::File file_as_found(const std::filesystem::path& folder, const std::string& name) {
    ReplayHeader::File f;
    f.name = name;
    const std::string path = (folder / name).string();
    // O_NONBLOCK keeps the open from hanging on a FIFO that has no writer, and O_NOCTTY keeps a
    // terminal from becoming the controlling one.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    struct stat st {};
    if (fd < 0) {
        // A missing name or a path part that is no folder means absent. Other failures, such as no
        // permission, mean that something is there.
        f.kind = errno == ENOENT || errno == ENOTDIR ? ReplayHeader::File::Kind::absent : ReplayHeader::File::Kind::other;
        return f;
    }
    // fstat asks about the opened descriptor, so the answer belongs to the very file that is read
    // below.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        f.kind = ReplayHeader::File::Kind::other;
        return f;
    }
    f.kind = ReplayHeader::File::Kind::regular;
    char buffer[65536];
    while (f.bytes.size() < largest_kept_file) {
        // Asking for no more than the room left keeps the total at largest_kept_file or below,
        // even in the last round.
        const ssize_t n = ::read(fd, buffer, std::min(sizeof buffer, largest_kept_file - f.bytes.size()));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // Unreadable: the program will find it so too.
            f.kind = ReplayHeader::File::Kind::other;
            f.bytes.clear();
            break;
        }
        if (n == 0) break;
        f.bytes.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return f;
}

// The files keep the order of `names`, and the tags are left empty for the caller.
ReplayHeader header_for(const std::filesystem::path& folder, std::span<const char* const> names,
                        std::string program_version, std::int64_t start_date, std::int64_t start_time_us) {
    ReplayHeader h;
    h.program_version = std::move(program_version);
    h.start_date = start_date;
    h.start_time_us = start_time_us;
    for (const char* name : names) h.files.push_back(file_as_found(folder, name));
    return h;
}

// Lays out the header's files in a folder. It stops at the first failure with `error` set, and
// what was made before that stays.
bool put_files(const ReplayHeader& header, const std::filesystem::path& folder, std::string& error) {
    for (const ReplayHeader::File& f : header.files) {
        if (!plain_name(f.name)) {
            error = "not a plain file name: " + f.name;
            return false;
        }
        const std::string path = (folder / f.name).string();
        if (f.kind == ReplayHeader::File::Kind::absent) continue;
        if (f.kind == ReplayHeader::File::Kind::other) {
            // A folder stands in for what could not be read: file_as_found finds it as `other`
            // again, because it is not a regular file.
            if (::mkdir(path.c_str(), 0700) != 0) {
                error = path + ": " + std::strerror(errno);
                return false;
            }
            continue;
        }
        // O_EXCL makes a name that is already there an error, so existing data is not overwritten.
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        int failure = fd < 0 ? errno : 0;
        // write may take only part of the data, so the loop goes on from `done`. An empty file
        // skips the loop and is still created.
        for (std::size_t done = 0; failure == 0 && done < f.bytes.size();) {
            const ssize_t n = ::write(fd, f.bytes.data() + done, f.bytes.size() - done);
            if (n < 0 && errno == EINTR) continue;
            // A write that takes nothing sets no errno, so it is reported as a full disk instead
            // of looping for good.
            if (n <= 0) failure = n < 0 ? errno : ENOSPC;
            if (n > 0) done += static_cast<std::size_t>(n);
        }
        // A failed close can be the first news of lost data, but it does not replace an earlier
        // error.
        if (fd >= 0 && ::close(fd) != 0 && failure == 0 && errno != EINTR) failure = errno;
        if (failure != 0) {
            error = path + ": " + std::strerror(failure);
            return false;
        }
    }
    return true;
}

// The layout is magic, version (2 bytes), length (4 bytes), body and CRC (4 bytes). decode_header
// reads the same fields in the same order, so a change to one needs the other and a new
// format_version.
std::vector<std::uint8_t> encode_header(const ReplayHeader& header) {
    if (header.files.size() > most_files) throw std::invalid_argument("replay header: too many files");
    if (header.tags.size() > most_tags) throw std::invalid_argument("replay header: too many tags");
    if (header.program_version.size() > 64) throw std::invalid_argument("replay header: a long program version");
    Bytes body;
    put_str8(body, header.program_version);
    put_le(body, static_cast<std::uint64_t>(header.start_date), 8);
    // Brought into one day, because decode_header refuses a start time outside it.
    put_le(body, static_cast<std::uint64_t>(std::clamp<std::int64_t>(header.start_time_us, 0, day_us - 1)), 8);
    put_u8(body, static_cast<std::uint8_t>(header.files.size()));
    for (const ReplayHeader::File& f : header.files) {
        if (!plain_name(f.name)) throw std::invalid_argument("replay header: not a plain file name: " + f.name);
        put_str8(body, f.name);
        put_u8(body, static_cast<std::uint8_t>(f.kind));
        // Only a regular file carries bytes; decode_header treats bytes on another kind as damage.
        const std::size_t size = f.kind == ReplayHeader::File::Kind::regular ? std::min(f.bytes.size(), largest_kept_file) : 0;
        put_le(body, size, 4);
        body.insert(body.end(), f.bytes.begin(), f.bytes.begin() + static_cast<std::ptrdiff_t>(size));
    }
    put_u8(body, static_cast<std::uint8_t>(header.tags.size()));
    for (const auto& [key, value] : header.tags) {
        if (value.size() > longest_tag_value) throw std::invalid_argument("replay header: a long tag");
        put_str8(body, key);
        put_le(body, value.size(), 2);
        body.insert(body.end(), value.begin(), value.end());
    }
    Bytes out(std::begin(magic), std::end(magic));
    put_le(out, format_version, 2);
    // The length counts the body and the CRC after it, so a body of 50 bytes is written as 54.
    put_le(out, body.size() + 4, 4);
    out.insert(out.end(), body.begin(), body.end());
    // The CRC covers everything before it, magic, version and length included.
    put_le(out, crc_of(out), 4);
    return out;
}

namespace {

// The header at the start of `bytes`; `stream_at` is where the stream begins.
ReplayHeader decode_header(std::span<const std::uint8_t> bytes, std::size_t& stream_at) {
    if (bytes.size() < sizeof magic || std::memcmp(bytes.data(), magic, sizeof magic) != 0) {
        throw ReplayError(ReplayError::Kind::not_replay, "not a replay file");
    }
    HeaderReader start(bytes.subspan(sizeof magic));
    const auto version = start.le(2);
    // The version is judged before the length and CRC, since another version may arrange what
    // follows differently.
    if (version != format_version) {
        throw ReplayError(ReplayError::Kind::other_version,
                          "a replay of format version " + std::to_string(version) + "; this program plays version " +
                              std::to_string(format_version));
    }
    const auto length = start.le(4);
    const std::size_t body_at = sizeof magic + 6;
    // Both reads above succeeded, so at least body_at bytes exist and the subtraction cannot wrap.
    // A length below 4 would leave no room for the CRC.
    if (length < 4 || length > longest_header || length > bytes.size() - body_at) {
        damaged(length > longest_header ? "the replay's header is larger than any header can be"
                                        : "the replay's header is cut short");
    }
    const std::size_t crc_at = body_at + static_cast<std::size_t>(length) - 4;
    HeaderReader crc_field(bytes.subspan(crc_at, 4));
    // No body field is read until the CRC matches. With a length of 54 the CRC stands 50 bytes
    // after body_at.
    if (crc_field.le(4) != crc_of(bytes.first(crc_at))) damaged("the replay's header is damaged (its CRC does not match)");

    HeaderReader in(bytes.subspan(body_at, crc_at - body_at));
    ReplayHeader h;
    h.program_version = in.str8();
    h.start_date = static_cast<std::int64_t>(in.le(8));
    h.start_time_us = static_cast<std::int64_t>(in.le(8));
    if (h.start_time_us < 0 || h.start_time_us >= day_us) damaged("the replay's start time is not a time of day");
    const auto files = in.le(1);
    if (files > most_files) damaged("the replay's header names too many files");
    for (std::uint64_t i = 0; i < files; ++i) {
        ReplayHeader::File f;
        f.name = in.str8();
        if (!plain_name(f.name)) damaged("the replay's header names a file that is not a plain file name");
        const auto kind = in.le(1);
        // Tested before the cast, so the enum does not take a value the format does not have.
        if (kind > 2) damaged("the replay's header has a file of an unknown kind");
        f.kind = static_cast<ReplayHeader::File::Kind>(kind);
        const auto size = in.le(4);
        if (size > largest_kept_file) damaged("the replay's header holds a file larger than any data file");
        if (size != 0 && f.kind != ReplayHeader::File::Kind::regular) damaged("the replay's header gives bytes to a file that has none");
        f.bytes = in.bytes(static_cast<std::size_t>(size));
        // file() returns the first match, so a second entry of the same name could not be reached
        // through it.
        if (h.file(f.name) != nullptr) damaged("the replay's header names a file twice");
        h.files.push_back(std::move(f));
    }
    const auto tags = in.le(1);
    if (tags > most_tags) damaged("the replay's header has too many tags");
    for (std::uint64_t i = 0; i < tags; ++i) {
        std::string key = in.str8();
        const auto size = in.le(2);
        if (size > longest_tag_value) damaged("the replay's header has a tag longer than any tag");
        h.tags.emplace_back(std::move(key), in.bytes(static_cast<std::size_t>(size)));
    }
    if (!in.at_end()) damaged("the replay's header has bytes after its last field");
    stream_at = crc_at + 4;
    return h;
}

}  // namespace

// --- times --------------------------------------------------------------------

std::int64_t to_us(double seconds) {
    if (!(seconds >= 0)) return 0;  // NaN and negative readings read as midnight
    // fmod brings the reading into one day, but rounding can push it up to a whole day:
    // 86399.9999999 rounds to 86,400,000,000. The remainder below turns that into 0, midnight.
    const double us = std::round(std::fmod(seconds, 86400.0) * 1e6);
    return std::clamp<std::int64_t>(static_cast<std::int64_t>(us), 0, day_us) % day_us;
}

// Adds up the run's time from times of day. From 23:59:59 to 00:00:01 the raw step is -86398 s,
// taken as 2 s. The reverse is taken as -2 s and adds nothing, so the elapsed time does not fall,
// though last_us_ still follows the reading.
std::int64_t Timeline::at(std::int64_t time_us) {
    std::int64_t d = time_us - last_us_;
    if (d < -day_us / 2) d += day_us;   // on past midnight
    if (d > day_us / 2) d -= day_us;    // a reading from before midnight, late
    last_us_ = time_us;
    if (d > 0) elapsed_us_ += d;
    return elapsed_us_;
}

// --- records ------------------------------------------------------------------

void RecordEncoder::stamp(Bytes& out, std::int64_t time_us) {
    // Each stamp is relative to the one before it in the stream, whatever kind of record held it,
    // so leaving out or reordering records with times shifts those after them.
    put_varint(out, zigzag(difference(time_us, last_time_us_)));
    last_time_us_ = time_us;
}

// Writes how many calls lie between this record and the last one with a call number. After call
// 10, call 12 is written as 2; a lower number is written as 0 and last_call_ stays at 10.
void RecordEncoder::gap(Bytes& out, std::uint64_t call) {
    put_varint(out, call - std::min(call, last_call_));
    last_call_ = std::max(call, last_call_);
}

void RecordEncoder::time(Bytes& out, std::int64_t time_us) {
    const std::int64_t d = difference(time_us, last_time_us_);
    // Steps of 0 to 63 microseconds fit in the tag byte itself. A step of 64 takes three bytes:
    // the tag, then zigzag 128 as 80 01.
    if (d >= 0 && d <= small_time_last) {
        put_u8(out, static_cast<std::uint8_t>(d));
        last_time_us_ = time_us;
        return;
    }
    put_u8(out, tag_time);
    stamp(out, time_us);
}

void RecordEncoder::frame(Bytes& out, std::int64_t stamp_us, std::uint32_t crc) {
    put_u8(out, tag_frame);
    stamp(out, stamp_us);
    put_le(out, crc, 4);
}

void RecordEncoder::key(Bytes& out, std::uint64_t call, std::int64_t stamp_us, KeyPress key) {
    put_u8(out, tag_key);
    gap(out, call);
    stamp(out, stamp_us);
    put_u8(out, key.ch);
    put_u8(out, key.scan);
}

void RecordEncoder::sound(Bytes& out, double seconds) {
    put_u8(out, tag_sound);
    // The bit pattern is stored, not a rounded number, so a replay gets exactly the same double.
    put_le(out, std::bit_cast<std::uint64_t>(seconds), 8);
}

void RecordEncoder::files(Bytes& out, std::string_view answer) {
    // Cut before the size is written, because the reader calls a longer text damaged.
    answer = answer.substr(0, longest_answer);
    put_u8(out, tag_files);
    put_varint(out, answer.size());
    out.insert(out.end(), answer.begin(), answer.end());
}

// The order of the fields (call, time, status) is the order in which RecordCursor::next reads
// them.
void RecordEncoder::end(Bytes& out, std::uint64_t call, std::int64_t stamp_us, int status) {
    put_u8(out, tag_end);
    gap(out, call);
    stamp(out, stamp_us);
    put_u8(out, static_cast<std::uint8_t>(status));
}

// An error record carries no time, so it leaves the time that later stamps are relative to as it
// was.
void RecordEncoder::error(Bytes& out, std::uint64_t call, std::string_view message) {
    message = message.substr(0, longest_answer);
    put_u8(out, tag_error);
    gap(out, call);
    put_varint(out, message.size());
    out.insert(out.end(), message.begin(), message.end());
}

void RecordEncoder::finish(Bytes& out, std::int64_t stamp_us, int status) {
    put_u8(out, tag_finish);
    stamp(out, stamp_us);
    put_u8(out, static_cast<std::uint8_t>(status));
}

// A mark touches neither the last time nor the last call, so it can be put in front of a finished
// record without changing what follows.
void RecordEncoder::mark(Bytes& out) { put_u8(out, tag_mark); }

// Moves last_call_ forward without recording an answer, so a reader learns that the run got this
// far.
void RecordEncoder::sync(Bytes& out, std::uint64_t call) {
    put_u8(out, tag_sync);
    gap(out, call);
}

Bytes RecordEncoder::stop(std::uint64_t call) const {
    // The gap is worked out on a copy, so the encoder can go on writing as if no stop had been
    // asked for.
    RecordEncoder copy = *this;
    Bytes out;
    put_u8(out, tag_stop);
    copy.gap(out, call);
    return out;
}

RecordCursor::RecordCursor(std::span<const std::uint8_t> records, std::int64_t start_time_us)
    : data_(records), last_time_us_(start_time_us), timeline_(start_time_us) {}

bool RecordCursor::byte(std::uint8_t& b) {
    if (pos_ >= data_.size()) {
        // short_ sets data that merely ends too early apart from data that is wrong; fail() turns
        // it into `partial`.
        short_ = true;
        return false;
    }
    b = data_[pos_++];
    return true;
}

bool RecordCursor::varint(std::uint64_t& v) {
    v = 0;
    for (int shift = 0;; shift += 7) {
        std::uint8_t b = 0;
        if (!byte(b)) return false;
        // Nine bytes give 63 bits, so the tenth may add only the top one. More than 1 here would
        // not fit.
        if (shift == 63 && b > 1) return false;  // beyond 64 bits
        v |= static_cast<std::uint64_t>(b & 0x7F) << shift;
        if ((b & 0x80) == 0) return true;
        if (shift == 63) return false;
    }
}

bool RecordCursor::signed_varint(std::int64_t& v) {
    std::uint64_t u = 0;
    if (!varint(u)) return false;
    v = unzigzag(u);
    return true;
}

bool RecordCursor::stamp(Record& r) {
    std::int64_t d = 0;
    if (!signed_varint(d)) return false;
    // The bound keeps the sum below from overflowing, and the result must again be a time of day.
    if (d < -4 * day_us || d > 4 * day_us) return false;
    r.time_us = last_time_us_ + d;
    if (r.time_us < 0 || r.time_us >= day_us) return false;
    last_time_us_ = r.time_us;
    r.elapsed_us = timeline_.at(r.time_us);
    return true;
}

bool RecordCursor::gap(Record& r) {
    std::uint64_t g = 0;
    if (!varint(g)) return false;
    // Tested before adding, so a damaged gap cannot wrap the call number round to a small one.
    if (g > std::numeric_limits<std::uint64_t>::max() - last_call_) return false;
    last_call_ += g;
    r.call = last_call_;
    return true;
}

bool RecordCursor::text(Record& r) {
    std::uint64_t size = 0;
    if (!varint(size)) return false;
    // A size over the limit is damage and is tested first; a permitted size that runs past the
    // data means the record is only partly there.
    if (size > longest_answer) return false;
    if (size > data_.size() - pos_) {
        short_ = true;
        return false;
    }
    r.text.assign(reinterpret_cast<const char*>(data_.data() + pos_), static_cast<std::size_t>(size));
    pos_ += static_cast<std::size_t>(size);
    return true;
}

RecordCursor::Next RecordCursor::fail(std::string why) {
    if (short_) return Next::partial;
    why_ = std::move(why);
    return Next::bad;
}

// Reads one record. At the end of the data it returns `end`, for a record cut off by that end
// `partial`, and for a wrong value `bad`; in the last two cases pos_ goes back to the record's
// first byte.
RecordCursor::Next RecordCursor::next(Record& r) {
    if (pos_ >= data_.size()) return Next::end;
    const std::size_t start = pos_;
    const std::uint8_t tag = data_[pos_++];
    short_ = false;
    r = Record{};
    auto bad = [&](const char* what) {
        const Next n = fail(std::string("a damaged ") + what + " record at byte " + std::to_string(start) + " of the stream");
        pos_ = start;  // a partial record is not taken
        return n;
    };
    auto le = [&](int bytes, std::uint64_t& v) {
        v = 0;
        for (int i = 0; i < bytes; ++i) {
            std::uint8_t b = 0;
            if (!byte(b)) return false;
            v |= static_cast<std::uint64_t>(b) << (8 * i);
        }
        return true;
    };
    std::uint64_t v = 0;
    std::uint8_t a = 0, b = 0;
    if (tag <= small_time_last) {
        r.kind = Record::Kind::time;
        r.time_us = last_time_us_ + tag;
        // A step across midnight is a negative difference and is written under tag_time, so a
        // small step that reaches a whole day can only be damage.
        if (r.time_us >= day_us) return bad("time");
        last_time_us_ = r.time_us;
        r.elapsed_us = timeline_.at(r.time_us);
        return Next::record;
    }
    switch (tag) {
    case tag_time:
        r.kind = Record::Kind::time;
        if (!stamp(r)) return bad("time");
        break;
    case tag_frame:
        r.kind = Record::Kind::frame;
        if (!stamp(r) || !le(4, v)) return bad("frame");
        r.crc = static_cast<std::uint32_t>(v);
        break;
    case tag_key:
        r.kind = Record::Kind::key;
        // The conditions run from left to right and consume bytes as they go, so their order is
        // the order of the fields.
        if (!gap(r) || !stamp(r) || !byte(a) || !byte(b)) return bad("key");
        r.key = KeyPress{a, b};
        break;
    case tag_sound:
        r.kind = Record::Kind::sound;
        if (!le(8, v)) return bad("sound");
        r.seconds = std::bit_cast<double>(v);
        // NaN and infinity are refused along with values outside the range that
        // RecordingHost::sound_pending keeps to.
        if (!std::isfinite(r.seconds) || r.seconds < 0 || r.seconds > 1e6) return bad("sound");
        break;
    case tag_files:
        r.kind = Record::Kind::files;
        if (!text(r)) return bad("files");
        break;
    case tag_end:
        r.kind = Record::Kind::end;
        if (!gap(r) || !stamp(r) || !byte(a) || a > 4) return bad("end");
        r.status = a;
        break;
    case tag_error:
        r.kind = Record::Kind::error;
        if (!gap(r) || !text(r)) return bad("error");
        break;
    case tag_finish:
        r.kind = Record::Kind::finish;
        if (!stamp(r) || !byte(a) || a > 4) return bad("finish");
        r.status = a;
        break;
    case tag_mark: r.kind = Record::Kind::mark; break;
    case tag_stop:
        r.kind = Record::Kind::stop;
        if (!gap(r)) return bad("stop");
        break;
    case tag_sync:
        r.kind = Record::Kind::sync;
        if (!gap(r)) return bad("sync");
        break;
    default:
        // The length of an unknown record cannot be told, so there is no skipping it.
        pos_ = start;
        why_ = "an unknown record at byte " + std::to_string(start) + " of the stream";
        return Next::bad;
    }
    return Next::record;
}

// --- whole files --------------------------------------------------------------

ReplayFile parse_replay(std::span<const std::uint8_t> bytes) {
    // Only a bad header or a stream that unpacks to too much throws for its content. A cut or
    // damaged stream still gives the records unpacked up to there, with `end` telling which it
    // was.
    ReplayFile file;
    std::size_t stream_at = 0;
    file.header = decode_header(bytes, stream_at);

    z_stream z{};
    if (inflateInit(&z) != Z_OK) throw std::bad_alloc();
    const std::span<const std::uint8_t> stream = bytes.subspan(stream_at);
    z.next_in = const_cast<Bytef*>(stream.data());
    std::size_t fed = 0;
    std::uint8_t buffer[65536];
    int result = Z_OK;
    for (;;) {
        if (z.avail_in == 0 && fed < stream.size()) {
            // avail_in is a uInt, so a large stream is fed in pieces of at most 1 GiB.
            const std::size_t n = std::min<std::size_t>(stream.size() - fed, 1u << 30);
            z.next_in = const_cast<Bytef*>(stream.data() + fed);
            z.avail_in = static_cast<uInt>(n);
            fed += n;
        }
        z.next_out = buffer;
        z.avail_out = sizeof buffer;
        result = ::inflate(&z, Z_NO_FLUSH);
        const std::size_t got = sizeof buffer - z.avail_out;
        // Tested before the bytes are added, so a small file that unpacks to a huge stream cannot
        // fill memory.
        if (file.records.size() + got > longest_unpacked) {
            ::inflateEnd(&z);
            damaged("the replay's stream unpacks to more than " + std::to_string(longest_unpacked >> 20) + " MiB");
        }
        file.records.insert(file.records.end(), buffer, buffer + got);
        if (result == Z_STREAM_END) break;
        // Z_BUF_ERROR means that no progress was possible. With all input fed, the stream stops
        // before its end, as it does when a recording was broken off; an empty stream comes here
        // too.
        if (result == Z_BUF_ERROR && z.avail_in == 0 && fed == stream.size()) break;  // the input ran out
        if (result != Z_OK && result != Z_BUF_ERROR) break;
    }
    if (result == Z_STREAM_END) {
        // Bytes left in the current piece or not yet fed lie behind the stream's end.
        file.end = z.avail_in == 0 && fed == stream.size() ? ReplayFile::End::complete : ReplayFile::End::damaged;
        if (file.end == ReplayFile::End::damaged) file.end_message = "the replay has bytes after the end of its stream";
    } else if (result == Z_OK || result == Z_BUF_ERROR) {
        file.end = ReplayFile::End::cut;
    } else {
        file.end = ReplayFile::End::damaged;
        file.end_message = std::string("the replay's stream is damaged (") + (z.msg != nullptr ? z.msg : "zlib error") + ")";
    }
    ::inflateEnd(&z);
    return file;
}

namespace {

// Up to `most` bytes of a regular file (one more when it is longer).
Bytes read_file(const std::filesystem::path& path, std::size_t most) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) throw std::runtime_error("cannot open " + path.string() + ": " + std::strerror(errno));
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        throw std::runtime_error(path.string() + " is not a regular file");
    }
    Bytes bytes;
    std::uint8_t buffer[65536];
    // Whole buffers are read, so the result can pass `most` by up to one buffer; read_replay
    // relies on that excess to see that a file is too long.
    while (bytes.size() <= most) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // Saved first, because close may change errno.
            const int error = errno;
            ::close(fd);
            throw std::runtime_error("cannot read " + path.string() + ": " + std::strerror(error));
        }
        if (n == 0) break;
        bytes.insert(bytes.end(), buffer, buffer + n);
    }
    ::close(fd);
    return bytes;
}

}  // namespace

ReplayFile read_replay(const std::filesystem::path& path) {
    // No packed stream is larger than what it unpacks to, give or take.
    const std::size_t most = sizeof magic + 6 + longest_header + longest_unpacked + (longest_unpacked >> 4);
    const Bytes bytes = read_file(path, most);
    if (bytes.size() > most) damaged("the file is larger than any replay can be");
    return parse_replay(bytes);
}

ReplayHeader read_header(const std::filesystem::path& path) {
    // The header lies unpacked at the front, so reading this many bytes is enough and the stream
    // is not unpacked.
    const Bytes bytes = read_file(path, sizeof magic + 6 + longest_header);
    std::size_t stream_at = 0;
    return decode_header(bytes, stream_at);
}

// --- writing ------------------------------------------------------------------

struct ReplayWriter::Stream {
    z_stream z{};
};

ReplayWriter::ReplayWriter(const ReplayHeader& header, std::vector<ByteSink*> sinks)
    : stream_(new Stream), sinks_(std::move(sinks)), failed_(sinks_.size(), false) {
    if (deflateInit(&stream_->z, Z_DEFAULT_COMPRESSION) != Z_OK) {
        // The destructor does not run when a constructor throws, so the stream is freed by hand.
        delete stream_;
        throw std::bad_alloc();
    }
    const Bytes head = encode_header(header);
    // The header goes out at once and unpacked, ahead of the first packed byte. A sink that
    // refuses it is left out from then on.
    for (std::size_t i = 0; i < sinks_.size(); ++i) failed_[i] = !sinks_[i]->write(head);
}

ReplayWriter::~ReplayWriter() {
    ::deflateEnd(&stream_->z);
    delete stream_;
}

void ReplayWriter::deflate_out(std::span<const std::uint8_t> records, int mode) {
    z_stream& z = stream_->z;
    z.next_in = const_cast<Bytef*>(records.data());
    z.avail_in = static_cast<uInt>(records.size());
    std::uint8_t buffer[16384];
    int result = Z_OK;
    // A full output buffer may mean that zlib holds more, so the loop goes on until a call leaves
    // room and no input is left, or the stream has ended.
    do {
        z.next_out = buffer;
        z.avail_out = sizeof buffer;
        result = ::deflate(&z, mode);
        const std::size_t got = sizeof buffer - z.avail_out;
        if (got > 0) {
            for (std::size_t i = 0; i < sinks_.size(); ++i) {
                // One failed sink is skipped while the others go on, since a gap in the packed
                // stream would spoil what follows it.
                if (!failed_[i]) failed_[i] = !sinks_[i]->write(std::span(buffer, got));
            }
        }
    } while (result == Z_OK && (z.avail_out == 0 || z.avail_in > 0));
}

void ReplayWriter::flush(std::span<const std::uint8_t> records) {
    if (finished_) return;
    // A sync flush brings out everything packed so far, up to a byte boundary, so a file cut off
    // after it can be unpacked to this point.
    deflate_out(records, Z_SYNC_FLUSH);
}

void ReplayWriter::finish(std::span<const std::uint8_t> records) {
    if (finished_) return;
    // Set before packing, so a later flush or finish does nothing. Z_FINISH writes the end of the
    // stream, by which parse_replay knows a complete file.
    finished_ = true;
    deflate_out(records, Z_FINISH);
}

std::vector<std::uint8_t> whole_file(const ReplayHeader& header, std::span<const std::uint8_t> records) {
    MemorySink sink;
    {
        // Uses the same writer as a live recording, with memory as its one sink, so both kinds of
        // file have the same layout.
        ReplayWriter writer(header, {&sink});
        writer.finish(records);
    }
    return std::move(sink.bytes);
}

FileSink::~FileSink() {
    // The sink owns its descriptor; a negative one means there is none to close.
    if (fd_ >= 0) ::close(fd_);
}

bool FileSink::write(std::span<const std::uint8_t> bytes) {
    // A failure is final, so the message below appears once per sink and no bytes follow a gap.
    if (failed_) return false;
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        // A result of 0 sets no errno and is reported as a full disk.
        if (n <= 0) {
            std::fprintf(stderr, "zelko: recording to %s stopped: %s\n", path_.c_str(),
                         std::strerror(n < 0 ? errno : ENOSPC));
            failed_ = true;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace zelko::host::replay
