// The exit screen: "Lopeta" leaves the 80x25 text screen with the framed
// title and the information lines, and ends the program at once.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "common/cp437.hpp"
#include "common/program_end.hpp"
#include "device/machine.hpp"
#include "support/harness.hpp"

namespace zelko {
namespace {

using testing::run_main;
using testing::TempDir;

// The rows of a `text` dump: 25 rows of characters, then 25 of attributes.
std::vector<std::string> dumprows(const std::string& dump) {
    std::vector<std::string> rows;
    std::istringstream in(dump);
    for (std::string line; std::getline(in, line);) rows.push_back(line);
    return rows;
}

// Attributes of a row as the dump writes them: "07" everywhere but the span.
std::string attrs(int from, int to, const char* inside, int from2 = 0, int to2 = -1, const char* inside2 = "") {
    std::string out;
    for (int c = 1; c <= 80; ++c) out += c >= from2 && c <= to2 ? inside2 : c >= from && c <= to ? inside : "07";
    return out;
}

TEST(Exitscreen, LopetaLeavesTheFramedTitleAndEndsWithoutAKeyWait) {
    // Given the program in the main menu
    TempDir dir;
    dir.copy_data();

    // When "Lopeta" is chosen and no key follows
    auto run = run_main("wait 0.5\nkey up\nwait 0.5\nkey enter\nwait 0.1\n", dir.path());

    // Then the program ends at once with status 0 (a key wait would have run
    // out of script first), in 80x25 text mode, the cursor at row 10
    ASSERT_EQ(run.status, exit_code(ExitStatus::normal));
    EXPECT_EQ(device::mode(), 0);
    EXPECT_EQ(device::text_columns(), 80);
    EXPECT_EQ(device::text_rows(), 25);
    EXPECT_EQ(device::cursor_row(), 10);
    EXPECT_EQ(device::cursor_column(), 1);

    // and the final text dump shows the frame with the version and the six
    // 35-character lines, centred on column 40
    const host::Shot* shot = run.host->find_shot("final", host::Shot::Kind::text);
    ASSERT_NE(shot, nullptr);
    const std::vector<std::string> rows = dumprows(shot->text);
    ASSERT_EQ(rows.size(), 50u);
    const std::string blank(80, ' ');
    auto line = [](int column, const std::string& utf8) {
        const std::size_t before = static_cast<std::size_t>(column - 1), length = cp437::from_utf8(utf8).size();
        return std::string(before, ' ') + utf8 + std::string(80 - before - length, ' ');
    };
    const std::string expected[9] = {
        line(31, " ╔═══════════════╗ "),
        line(31, " ║  Zelko v.2.1  ║ "),
        line(31, " ╚═══════════════╝ "),
        blank,
        line(23, "     Tekijät: Zelko-tiimi 2026     "),
        line(23, "      zelko-tiimi@example.org      "),
        blank,
        line(23, "       www.example.org/zelko       "),
        line(23, "         zelko.example.net         "),
    };
    for (int r = 0; r < 9; ++r) EXPECT_EQ(rows[static_cast<std::size_t>(r)], expected[r]) << "row " << r + 1;
    for (int r = 9; r < 25; ++r) EXPECT_EQ(rows[static_cast<std::size_t>(r)], blank) << "row " << r + 1;

    // with the frame on blue across exactly its 19 columns, the version in
    // yellow, the credit lines in bright white and the rest light grey on black
    const std::string expectedattrs[9] = {
        attrs(31, 49, "17"), attrs(31, 49, "17", 35, 45, "1e"), attrs(31, 49, "17"),
        attrs(23, 57, "0f"), attrs(23, 57, "0f"),               attrs(23, 57, "07"),
        attrs(23, 57, "07"), attrs(23, 57, "07"),               attrs(23, 57, "07"),
    };
    for (int r = 0; r < 9; ++r) EXPECT_EQ(rows[static_cast<std::size_t>(25 + r)], expectedattrs[r]) << "row " << r + 1;
    for (int r = 9; r < 25; ++r) EXPECT_EQ(rows[static_cast<std::size_t>(25 + r)], attrs(0, -1, "")) << "row " << r + 1;
}

}  // namespace
}  // namespace zelko
