// The replay file: its header and records read back as written, and a
// damaged, cut, foreign or oversized file refused with the reason, never
// read beyond what it holds.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "host/logic/replay_file.hpp"
#include "replay_fakes.hpp"

namespace zelko::host::replay {
namespace {

using testing::small_header;

std::vector<std::uint8_t> some_records(const ReplayHeader& h) {
    std::vector<std::uint8_t> out;
    RecordEncoder e(h.start_time_us);
    e.time(out, h.start_time_us + 10);           // a small step: one byte
    e.time(out, h.start_time_us + 70'000);
    e.frame(out, h.start_time_us + 70'100, 0xDEADBEEF);
    e.key(out, 9, h.start_time_us + 80'000, key_up);
    e.sound(out, 0.0625);
    e.files(out, "Disk full");
    RecordEncoder::mark(out);
    e.sync(out, 1009);
    e.error(out, 1010, "std::bad_alloc");
    e.end(out, 1012, h.start_time_us + 90'000, 0);
    e.finish(out, h.start_time_us + 90'001, 0);
    return out;
}

std::vector<Record> all_records(const ReplayFile& f, RecordCursor::Next* last = nullptr) {
    std::vector<Record> out;
    RecordCursor c(f.records, f.header.start_time_us);
    Record r;
    RecordCursor::Next n;
    while ((n = c.next(r)) == RecordCursor::Next::record) out.push_back(r);
    if (last != nullptr) *last = n;
    return out;
}

TEST(ReplayFile, HeaderAndRecordsReadBackAsWritten) {
    // Given a header with each kind of file and a tag, and one record of each kind
    ReplayHeader h = small_header();
    h.tags = {{"mode", "301"}, {"name", "Äijä"}};
    const std::vector<std::uint8_t> bytes = whole_file(h, some_records(h));

    // When it is read back
    const ReplayFile f = parse_replay(bytes);

    // Then the header is the same, the stream is whole and each record is as written
    EXPECT_EQ(f.header.program_version, "2.1");
    EXPECT_EQ(f.header.start_date, 1'800'000'000);
    EXPECT_EQ(f.header.start_time_us, 43'200'000'000);
    ASSERT_EQ(f.header.files.size(), 3u);
    EXPECT_EQ(f.header.file("asetus.dat")->bytes, "päällä\r\n 301 \r\n");
    EXPECT_EQ(f.header.file("301.dat")->kind, ReplayHeader::File::Kind::absent);
    EXPECT_EQ(f.header.file("501.dat")->kind, ReplayHeader::File::Kind::other);
    EXPECT_EQ(f.header.tag("name"), "Äijä");
    EXPECT_EQ(f.end, ReplayFile::End::complete);

    const std::vector<Record> r = all_records(f);
    ASSERT_EQ(r.size(), 11u);
    using K = Record::Kind;
    EXPECT_EQ(r[0].kind, K::time);
    EXPECT_EQ(r[0].elapsed_us, 10);
    EXPECT_EQ(r[1].time_us, 43'200'070'000);
    EXPECT_EQ(r[2].kind, K::frame);
    EXPECT_EQ(r[2].crc, 0xDEADBEEFu);
    EXPECT_EQ(r[2].elapsed_us, 70'100);
    EXPECT_EQ(r[3].kind, K::key);
    EXPECT_EQ(r[3].call, 9u);
    EXPECT_EQ(r[3].key.scan, key_up.scan);
    EXPECT_EQ(r[4].seconds, 0.0625);
    EXPECT_EQ(r[5].text, "Disk full");
    EXPECT_EQ(r[6].kind, K::mark);
    EXPECT_EQ(r[7].kind, K::sync);
    EXPECT_EQ(r[7].call, 1009u);
    EXPECT_EQ(r[8].text, "std::bad_alloc");
    EXPECT_EQ(r[8].call, 1010u);
    EXPECT_EQ(r[9].kind, K::end);
    EXPECT_EQ(r[9].call, 1012u);
    EXPECT_EQ(r[10].kind, K::finish);
    EXPECT_EQ(r[10].elapsed_us, 90'001);
}

TEST(ReplayFile, TimeRunsOnAcrossMidnightAndNeverGoesBack) {
    // Given readings from just before midnight to just after it, and one set back
    ReplayHeader h = small_header();
    h.start_time_us = day_us - 1'000'000;
    std::vector<std::uint8_t> out;
    RecordEncoder e(h.start_time_us);
    e.time(out, day_us - 500'000);
    e.time(out, 250'000);      // 0.25 s after midnight
    e.time(out, 200'000);      // the clock set back a little
    e.time(out, 300'000);
    const ReplayFile f = parse_replay(whole_file(h, out));
    const std::vector<Record> r = all_records(f);
    ASSERT_EQ(r.size(), 4u);
    // Then the elapsed time counts on over midnight and stands still when set back
    EXPECT_EQ(r[0].elapsed_us, 500'000);
    EXPECT_EQ(r[1].elapsed_us, 1'250'000);
    EXPECT_EQ(r[2].elapsed_us, 1'250'000);
    EXPECT_EQ(r[3].elapsed_us, 1'350'000);
    EXPECT_EQ(r[1].time_us, 250'000);
}

TEST(ReplayFile, ClockReadingsAreKeptToTheMicrosecondWithinTheDay) {
    EXPECT_EQ(to_us(43200.0000004), 43'200'000'000);
    EXPECT_EQ(to_us(43200.0000006), 43'200'000'001);
    EXPECT_EQ(to_us(86400.5), 500'000);  // the next day
    EXPECT_EQ(to_us(-1), 0);
    EXPECT_EQ(to_us(std::nan("")), 0);
    EXPECT_EQ(to_us(86399.9999999), 0);  // rounds to midnight
}

// A header's bytes with the CRC made right again after a change, so that
// the change itself is what the reader meets.
void fix_crc(std::vector<std::uint8_t>& bytes) {
    std::uint32_t length = 0;
    std::memcpy(&length, bytes.data() + 10, 4);
    const std::size_t crc_at = 14 + length - 4;
    const auto crc = static_cast<std::uint32_t>(::crc32(0, bytes.data(), static_cast<uInt>(crc_at)));
    std::memcpy(bytes.data() + crc_at, &crc, 4);
}

TEST(ReplayFile, ForeignDamagedAndOtherVersionFilesAreRefusedWithTheReason) {
    const ReplayHeader h = small_header();
    const std::vector<std::uint8_t> good = whole_file(h, some_records(h));
    using E = ReplayError::Kind;
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        E kind;
        const char* says;
    };
    std::vector<Case> cases;
    cases.push_back({"nothing", {}, E::not_replay, "not a replay"});
    cases.push_back({"a PNG", {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0}, E::not_replay, "not a replay"});
    {
        std::vector<std::uint8_t> b = good;
        b[8] = 2;  // version 2
        cases.push_back({"another version", b, E::other_version, "format version 2"});
    }
    {
        std::vector<std::uint8_t> b = good;
        b[20] ^= 0x01;  // inside the header
        cases.push_back({"a flipped header byte", b, E::damaged, "CRC"});
    }
    cases.push_back({"a cut header", std::vector<std::uint8_t>(good.begin(), good.begin() + 40), E::damaged, "cut short"});
    {
        std::vector<std::uint8_t> b = good;
        const std::uint32_t huge = 0xFFFFFFF0u;
        std::memcpy(b.data() + 10, &huge, 4);
        cases.push_back({"a header claiming 4 GiB", b, E::damaged, "larger than any header"});
    }
    {
        // A file's size beyond the cap, with a good CRC: the first file's
        // size field sits after its name and kind.
        std::vector<std::uint8_t> b = good;
        const std::size_t size_at = 14 + 1 + 3 + 8 + 8 + 1 + 1 + 10 + 1;
        const std::uint32_t big = static_cast<std::uint32_t>(largest_kept_file + 1);
        std::memcpy(b.data() + size_at, &big, 4);
        fix_crc(b);
        cases.push_back({"a file larger than any data file", b, E::damaged, "larger than any data file"});
    }
    {
        std::vector<std::uint8_t> b = good;
        const std::size_t name_at = 14 + 1 + 3 + 8 + 8 + 1 + 1;
        std::memcpy(b.data() + name_at, "../x", 4);
        fix_crc(b);
        cases.push_back({"a file name with a path", b, E::damaged, "plain file name"});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            parse_replay(c.bytes);
            ADD_FAILURE() << "read";
        } catch (const ReplayError& e) {
            EXPECT_EQ(e.kind, c.kind);
            EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
        }
    }
}

TEST(ReplayFile, AFileCutAnywhereInItsStreamReadsAsTheRecordsBeforeTheCut) {
    // Given a file written with a flush after each record, as a run writes it
    const ReplayHeader h = small_header();
    const std::vector<std::uint8_t> records = some_records(h);
    MemorySink sink;
    std::vector<std::size_t> flushed_at;  // file size after each record's flush
    {
        ReplayWriter w(h, {&sink});
        RecordCursor c(records, h.start_time_us);
        Record r;
        std::size_t from = 0;
        while (c.next(r) == RecordCursor::Next::record) {
            w.flush(std::span(records).subspan(from, c.offset() - from));
            from = c.offset();
            flushed_at.push_back(sink.bytes.size());
        }
        w.finish({});
    }
    const std::vector<Record> whole = all_records(parse_replay(sink.bytes));
    const std::size_t header_size = encode_header(h).size();
    for (std::size_t cut = header_size; cut < sink.bytes.size(); ++cut) {
        SCOPED_TRACE(cut);
        // When it is cut there
        const ReplayFile f = parse_replay(std::span(sink.bytes).first(cut));
        RecordCursor::Next last{};
        const std::vector<Record> got = all_records(f, &last);
        // Then it is cut, and holds the whole records before the cut, in order
        EXPECT_EQ(f.end, ReplayFile::End::cut);
        EXPECT_NE(last, RecordCursor::Next::bad);
        ASSERT_LE(got.size(), whole.size());
        for (std::size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i].kind, whole[i].kind);
        // and at least every record flushed before the cut
        std::size_t flushed = 0;
        while (flushed < flushed_at.size() && flushed_at[flushed] <= cut) ++flushed;
        EXPECT_GE(got.size(), flushed);
    }
}

TEST(ReplayFile, DamagedStreamsEndInDamageOrBadRecordsNeverBeyondTheirBytes) {
    const ReplayHeader h = small_header();
    const std::vector<std::uint8_t> good = whole_file(h, some_records(h));
    const std::size_t header_size = encode_header(h).size();
    const std::vector<std::uint8_t> records = parse_replay(good).records;
    // A flipped byte anywhere in the stream
    for (std::size_t at = header_size; at < good.size(); ++at) {
        for (const int bit : {0x01, 0x80}) {
            std::vector<std::uint8_t> b = good;
            b[at] = static_cast<std::uint8_t>(b[at] ^ bit);
            const ReplayFile f = parse_replay(b);
            all_records(f);  // reading them stays within the stream
            // zlib's check at the end of the stream notices what got
            // through, unless the bit was one deflate leaves unused
            if (f.end == ReplayFile::End::complete) {
                EXPECT_EQ(f.records, records) << "byte " << at;
            }
        }
    }
    // Bytes after the end of the stream
    std::vector<std::uint8_t> longer = good;
    longer.push_back(0);
    EXPECT_EQ(parse_replay(longer).end, ReplayFile::End::damaged);
}

TEST(ReplayFile, RecordsThatAreNoRecordsAreBadAndRecordsCutShortArePartial) {
    const ReplayHeader h = small_header();
    struct Case {
        const char* what;
        std::vector<std::uint8_t> records;
        RecordCursor::Next want;
    };
    const Case cases[] = {
        {"an unknown tag", {0x7F}, RecordCursor::Next::bad},
        {"a varint of 11 bytes", {0x40, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x01}, RecordCursor::Next::bad},
        {"a time beyond the day", {0x40, 0x80, 0xD0, 0xDB, 0xC3, 0xF4, 0x02}, RecordCursor::Next::bad},
        {"an answer longer than any", {0x44, 0xFF, 0xFF, 0x03}, RecordCursor::Next::bad},
        {"an end with no such status", {0x45, 0x01, 0x00, 0x09}, RecordCursor::Next::bad},
        {"a sound of negative seconds", {0x43, 0, 0, 0, 0, 0, 0, 0xF0, 0xBF}, RecordCursor::Next::bad},
        {"a frame cut in its CRC", {0x41, 0x00, 0x12, 0x34}, RecordCursor::Next::partial},
        {"an answer cut in its bytes", {0x44, 0x05, 'a', 'b'}, RecordCursor::Next::partial},
    };
    for (const Case& c : cases) {
        RecordCursor cursor(c.records, h.start_time_us);
        Record r;
        EXPECT_EQ(cursor.next(r), c.want) << c.what;
        EXPECT_EQ(cursor.offset(), 0u) << c.what;  // nothing of it taken
    }
}

TEST(ReplayFile, AStreamUnpackingToMoreThanTheCapIsRefused) {
    // Given 65 MiB of zeros: a small packed stream
    const ReplayHeader h = small_header();
    const std::vector<std::uint8_t> zeros((65u << 20), 0);
    const std::vector<std::uint8_t> bytes = whole_file(h, zeros);
    ASSERT_LT(bytes.size(), 1u << 20);
    try {
        parse_replay(bytes);
        FAIL() << "read";
    } catch (const ReplayError& e) {
        EXPECT_EQ(e.kind, ReplayError::Kind::damaged);
        EXPECT_NE(std::string(e.what()).find("64 MiB"), std::string::npos) << e.what();
    }
}

TEST(ReplayFile, AFileLargerThanAnyDataFileKeepsOneByteBeyond) {
    ReplayHeader h = small_header();
    h.files[0].bytes.assign(largest_kept_file + 5000, 'x');
    const ReplayFile f = parse_replay(whole_file(h, {}));
    EXPECT_EQ(f.header.file("asetus.dat")->bytes.size(), largest_kept_file);
}

}  // namespace
}  // namespace zelko::host::replay
