// Name entry beside "NIMI:" and the 3-2-1 countdown.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "common/cp437.hpp"
#include "device/devices.hpp"
#include "device/machine.hpp"
#include "game/game.hpp"
#include "support/case_names.hpp"
#include "support/harness.hpp"

namespace zelko {
namespace {

using testing::run_procedure;

// The characters shown in a row of a 640x480 shot, recognised by their glyphs
// ('?' for a cell that is no character of the font).
std::string shot_cells(const host::Shot& shot, int row, int column, int count) {
    const auto font = device::font8x16();
    std::string out;
    for (int c = column; c < column + count; ++c) {
        std::uint8_t bits[16]{};
        for (int y = 0; y < 16; ++y) {
            for (int x = 0; x < 8; ++x) {
                const auto i = static_cast<std::size_t>(((row - 1) * 16 + y) * shot.width + (c - 1) * 8 + x);
                if (shot.pixels[i] != 0) bits[y] |= static_cast<std::uint8_t>(0x80 >> x);
            }
        }
        char found = '?';
        for (int g = 255; g >= 0; --g) {
            if (std::equal(bits, bits + 16, font.begin() + g * 16)) found = static_cast<char>(g == 0 ? ' ' : g);
        }
        out += found;
    }
    return out;
}

struct EntryResult {
    testing::RunResult run;
    std::string name;
    float end_clock = 0;  // clock reading when nameentry returned
};

// The game screen, then nameentry with the keys of `script` (after 0.1 s).
EntryResult enter_name(const std::string& script, const std::string& sound = "poissa"_cp437,
                       double start_clock = 12 * 3600.0) {
    EntryResult r;
    r.run = run_procedure(
        "wait 0.1\n" + script + "wait 10\n",
        [&] {
            float gamemode = 301;
            gamescreen(gamemode);
            std::string playername;
            nameentry(playername, sound);
            r.name = playername;
            r.end_clock = clockseconds();
        },
        {}, start_clock);
    return r;
}

struct NameCase {
    std::string keys;   // script lines
    std::string name;   // code page 437
};
void PrintTo(const NameCase& c, std::ostream* os) { testing::print_case(c.keys, os); }

class NameEntryKeys : public ::testing::TestWithParam<NameCase> {};

TEST_P(NameEntryKeys, GiveTheName) {
    // Given the keys typed at the prompt
    const NameCase& c = GetParam();

    // When the name is entered
    const EntryResult r = enter_name(c.keys);

    // Then the name holds exactly the accepted characters, shown in grey with the mark removed
    ASSERT_EQ(r.run.status, -1) << c.keys;
    EXPECT_EQ(r.name, c.name) << c.keys;
    EXPECT_EQ(device::row_text(6).substr(6, 11), (c.name + "           ").substr(0, 11)) << c.keys;
}

const std::string all_accepted = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789åäöÅÄÖ."_cp437;

std::vector<NameCase> name_cases() {
    std::vector<NameCase> cases = {
        {"type Matti\nkey enter\n", "Matti"},
        {"key enter\ntype a\nkey enter\n", "a"},                             // Enter on an empty name
        {"type abcdefghijk\nkey enter\n", "abcdefghij"},                     // the eleventh is ignored
        {"key backspace\ntype x\nkey enter\n", "x"},                         // Backspace on empty
        {"type abc\nkey backspace backspace\ntype d\nkey enter\n", "ad"},    // Backspace removes the last
        {"key space space space\nkey enter\n", "   "},                       // blanks only
        {"type a,-b\"'é+x\nkey enter\n", "abx"},                             // comma, hyphen, quotes, é refused
        {"key left up\ntype p\nkey right down\nkey enter\n", "p"},           // arrows add nothing
        {"type abcdefghij\nkey backspace\ntype Ö\nkey enter\n", "abcdefghiÖ"_cp437},
    };
    // Every accepted character, ten at a time.
    for (std::size_t i = 0; i < all_accepted.size(); i += 10) {
        const std::string chunk = all_accepted.substr(i, 10);
        cases.push_back({"type " + cp437::to_utf8(chunk) + "\nkey enter\n", chunk});
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Cases, NameEntryKeys, ::testing::ValuesIn(name_cases()), testing::named_by(&NameCase::keys));

TEST(NameEntry, TypingMarkShowsOnlyBelowTenCharacters) {
    // Given ten characters typed, then a Backspace
    const EntryResult r = enter_name(
        "type abcdefghij\nwait 0.1\nshot ten\nkey backspace\nwait 0.1\nshot nine\nkey enter\n");
    ASSERT_EQ(r.run.status, -1);
    const host::Shot* ten = r.run.host->find_shot("ten");
    const host::Shot* nine = r.run.host->find_shot("nine");
    ASSERT_TRUE(ten && nine);

    // Then with ten characters there is no mark; with nine it is back
    EXPECT_EQ(shot_cells(*ten, 6, 7, 11), "abcdefghij ");
    EXPECT_EQ(shot_cells(*nine, 6, 7, 11), "abcdefghi_ ");
    // and the prompt was on the message lines meanwhile
    EXPECT_EQ(shot_cells(*ten, 21, 1, 17), " Kirjoita nimesi ");
    EXPECT_EQ(shot_cells(*ten, 22, 1, 17), " ja paina ENTER. ");
}

TEST(NameEntry, CountdownTakesThreeSecondsWithItsNotes) {
    for (const std::string& sound : {std::string("päällä"_cp437), std::string("poissa"_cp437)}) {
        // Given a name typed at 0.1 s
        // When the countdown runs with sound on or off
        const EntryResult r = enter_name("type Ville\nkey enter\n", sound);

        // Then it lasts a little over three seconds and ends with the reminder
        ASSERT_EQ(r.run.status, -1);
        const float took = r.end_clock - 12 * 3600.0f - 0.1f;
        EXPECT_GT(took, 3.0f);
        EXPECT_LT(took, 3.6f);
        EXPECT_EQ(device::row_text(21).substr(0, 17), "    HEITÄ !!!    "_cp437);
        EXPECT_EQ(device::row_text(22).substr(0, 17), " Aloita tuplalla ");
        EXPECT_EQ(device::row_text(23).substr(0, 17), " tai keskuksella.");
        EXPECT_EQ(device::row_text(6).substr(6, 6), "Ville ");
        // two clicks and the start signal, only with sound on
        std::vector<std::string> notes;
        for (const std::string& line : r.run.host->sound_log()) notes.push_back(line.substr(line.find(' ') + 1));
        if (sound == "päällä"_cp437) {
            EXPECT_EQ(notes, (std::vector<std::string>{"playnotes o2 c32", "playnotes o2 c32", "playnotes o3 c16"}));
        } else {
            EXPECT_TRUE(notes.empty());
        }
    }
}

TEST(NameEntry, CountdownRunsOnAcrossMidnight) {
    // Given a name entered 1.5 s before midnight
    // When the countdown runs through midnight
    const EntryResult r = enter_name("type Yö\nkey enter\n", "poissa"_cp437, 86400 - 1.6);

    // Then it ends about three seconds later, after midnight, not a day later
    ASSERT_EQ(r.run.status, -1);
    EXPECT_EQ(r.name, "Yö"_cp437);
    EXPECT_GT(r.end_clock, 1.4f);
    EXPECT_LT(r.end_clock, 2.1f);
}

}  // namespace
}  // namespace zelko
