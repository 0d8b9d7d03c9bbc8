// The two instruction pages: every text in its place and colour, the quarter
// board with its labels put through the scratch cell, and the key notes.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "common/cp437.hpp"
#include "common/program_end.hpp"
#include "device/machine.hpp"
#include "device/screen.hpp"
#include "screens/screens.hpp"
#include "support/case_names.hpp"
#include "support/harness.hpp"
#include "support/screen_reading.hpp"

namespace zelko {
namespace {

using testing::litcolours;
using testing::run_procedure;

struct Placed {
    int row, column, colour;
    std::string text;  // code page 437
};

// Each text stands at its place in its colour, followed by blank cells to
// the end of the row or to `free_to`.
void expecttexts(const std::vector<Placed>& texts, int free_to = 80) {
    for (const Placed& t : texts) {
        const auto length = static_cast<int>(t.text.size());
        const std::string row = device::row_text(t.row);
        EXPECT_EQ(row.substr(static_cast<std::size_t>(t.column - 1), t.text.size()), t.text)
            << "row " << t.row << ": " << cp437::to_utf8(row);
        EXPECT_EQ(litcolours(t.row, t.column, length), std::set<int>{t.colour}) << "row " << t.row;
        const int end = t.column + length - 1;
        if (t.column == 1 && end < free_to) {
            EXPECT_EQ(row.substr(static_cast<std::size_t>(end), static_cast<std::size_t>(free_to - end)),
                      std::string(static_cast<std::size_t>(free_to - end), ' '))
                << "row " << t.row;
        }
    }
}

const std::vector<Placed> header = {
    {2, 35, 14, "ZELKO v.2.1"_cp437},
    {3, 37, 7, "OHJEET:"_cp437},
};

void expectheader() {
    expecttexts(header);
    for (int x = 260; x <= 370; ++x) {
        EXPECT_EQ(device::pixel(x, 9), 15);
        EXPECT_EQ(device::pixel(x, 51), 15);
    }
    for (int y = 9; y <= 51; ++y) {
        EXPECT_EQ(device::pixel(260, y), 15);
        EXPECT_EQ(device::pixel(370, y), 15);
    }
}

// Runs the instructions; the run stops at the key wait after the keys given.
testing::RunResult instructionsafter(const std::string& script, const std::string& soundsetting = "poissa") {
    return run_procedure(script, [soundsetting] { instructions(soundsetting); });
}

// The quarter board and the ring names' pointer lines as the page draws
// them, without the labels.
std::vector<int> quarterboard() {
    std::vector<int> pixels;
    run_procedure("", [&] {
        setmode(12);
        clearscreen();
        for (float r : {80.0f, 75.0f, 50.0f, 45.0f, 10.0f}) drawarc(470, 345, r, 8, 1.56f, 3.14f);
        drawcircle(470, 345, 4, 8);
        drawline(414, 289, 462, 337, 8);
        drawline(398, 309, 460, 341, 8);
        drawline(391, 334, 459, 343, 8);
        drawline(434, 273, 465, 335, 8);
        drawline(459, 267, 468, 334, 8);
        drawline(470, 268, 507, 264, 8);
        drawline(470, 298, 507, 296, 8);
        drawline(470, 338, 507, 327, 8);
        drawline(470, 345, 507, 344, 8);
        for (int y = 0; y < 480; ++y) {
            for (int x = 0; x < 640; ++x) pixels.push_back(device::pixel(x, y));
        }
    });
    return pixels;
}

TEST(Instructions, PageOneShowsEveryTextInItsPlaceAndColour) {
    // Given the instructions waiting on page 1
    auto run = instructionsafter("");
    ASSERT_EQ(run.status, exit_code(ExitStatus::script_ended));
    ASSERT_EQ(device::mode(), 12);
    ASSERT_EQ(device::text_rows(), 30);

    // Then the header, the texts of the page (rows 10 and 14 fill all 80
    // columns without shifting the rows below), the ring names and the prompt
    expectheader();
    expecttexts({
        {5, 1, 15, "Valikot:"_cp437},
        {6, 1, 7, "Valikoissa liikutaan nuolinäppäimillä ja valinta suoritetaan ENTER-näppäimellä."_cp437},
        {7, 1, 7, "Kaikki valikot toimivat samalla tavalla."_cp437},
        {9, 1, 15, "Aloita peli:"_cp437},
        {10, 1, 7, "Aloittaa uuden pelin. Kirjoita ensin nimesi ja paina ENTER:iä. Pelin tavoitteena"_cp437},
        {11, 1, 7, "on heittää kolmen tikan sarjoja ja saada heitettyä valittu pistemäärä nollaan"_cp437},
        {12, 1, 7, "mahdollisimman nopeasti. Pistemääräksi voi valita joko 301 tai 501 (kts."_cp437},
        {13, 1, 7, "Asetukset). Peli täytyy aloittaa heittämällä tikka joko tuplarinkiin (kts. kuva"_cp437},
        {14, 1, 7, "alla) tai keskustaan. Peli täytyy myös lopettaa samoin. Jos pisteet menevät alle"_cp437},
        {15, 1, 7, "nollan, palautuvat ne viimeistä sarjaa edeltäneeseen tilanteeseen. Tähtäys"_cp437},
    });
    expecttexts(
        {
            {16, 1, 7, "tapahtuu nuolinäppäimillä. Älä pidä näppäimiä"_cp437},
            {17, 1, 7, "pohjassa, vaan painele lyhyitä painalluksia."_cp437},
            {18, 1, 7, "Tähtäimen heittelehtiminen kiihtyy koko ajan,"_cp437},
            {19, 1, 7, "joten tikka kannattaa heittää ajoissa. Ruudun"_cp437},
            {20, 1, 7, "vasemmassa laidassa näet tietoja: nimen,"_cp437},
            {21, 1, 7, "jäljellä olevat pisteet, kuluneen ajan sekä"_cp437},
            {22, 1, 7, "sarjan tikat. Alhaalla on tietoalue, jolle"_cp437},
            {23, 1, 7, "ilmestyy ohjeita. Nollaan päästyäsi näet"_cp437},
            {24, 1, 7, "aikasi ja sen ollessa tarpeeksi hyvä, pääset"_cp437},
            {25, 1, 7, "TOP-5 -listalle."_cp437},
        },
        45);
    expecttexts({
        {17, 65, 8, "Tuplarinki (x2)"_cp437},
        {19, 65, 8, "Triplarinki (x3)"_cp437},
        {21, 65, 8, "25-rinki"_cp437},
        {22, 65, 8, "Keskus (50)"_cp437},
        {28, 28, 15, "Paina jotain näppäintä..."_cp437},
    });
}

TEST(Instructions, LabelsArePutOnTheQuarterBoardAndLeaveNoTrace) {
    // Given the quarter board alone, and the instructions waiting on page 1
    const std::vector<int> board = quarterboard();
    auto run = instructionsafter("");
    ASSERT_EQ(run.status, exit_code(ExitStatus::script_ended));

    // Then around the drawing each pixel is the board's, or the label digit's
    // colour 8 where a glyph of the six labels lights it, and no digit lands on
    // a wire or an arc; the scratch cell (row 28, columns 2-3) is blank
    struct Label {
        const char* text;
        int x, y;
    };
    const Label labels[] = {{"20", 462, 251}, {"5 ", 441, 255}, {"12", 409, 266},
                            {"9 ", 393, 288}, {"14", 374, 313}, {"11", 369, 336}};
    std::vector<int> expected(board);
    for (const Label& l : labels) {
        // The captured rectangle (7,433)-(23,444) starts one pixel left of the
        // scratch cell and at its glyphs' second row.
        for (int dy = 0; dy <= 11; ++dy) {
            for (int dx = 0; dx <= 16; ++dx) {
                const int cx = 7 + dx - 8;
                if (cx < 0 || cx >= 16) continue;
                const auto ch = static_cast<std::uint8_t>(l.text[cx / 8]);
                if ((device::font8x16()[ch * 16 + 1 + dy] & (0x80 >> (cx % 8))) == 0) continue;
                auto& p = expected[static_cast<std::size_t>((l.y + dy) * 640 + l.x + dx)];
                EXPECT_EQ(p, 0) << "label " << l.text << " lands on the board at " << l.x + dx << "," << l.y + dy;
                p ^= 8;
            }
        }
    }
    for (int y = 240; y < 432; ++y) {
        for (int x = 368; x < 512; ++x) {
            ASSERT_EQ(device::pixel(x, y), expected[static_cast<std::size_t>(y * 640 + x)]) << "pixel " << x << "," << y;
        }
    }
    EXPECT_EQ(litcolours(28, 2, 2), std::set<int>{});
}

TEST(Instructions, PageTwoFollowsAnyKeyOnACleanScreen) {
    // Given the instructions after one key on page 1
    auto run = instructionsafter("wait 0.5\nkey x\n");
    ASSERT_EQ(run.status, exit_code(ExitStatus::script_ended));

    // Then page 2 shows the header and its texts, and nothing of page 1
    expectheader();
    expecttexts({
        {5, 1, 15, "Asetukset:"_cp437},
        {6, 1, 7, "Täältä voit muuttaa pelin asetuksia. Valittavia asetuksia ovat: äänet, piste-"_cp437},
        {7, 1, 7, "määrä (301 tai 501), TOP-5 joka pelin lopussa sekä pyyhi tikkojen jäljet sarjan"_cp437},
        {8, 1, 7, "jälkeen."_cp437},
        {10, 1, 15, "Ohjeet:"_cp437},
        {11, 1, 7, "Näyttää nämä ohjeet."_cp437},
        {13, 1, 15, "TOP-5:"_cp437},
        {14, 1, 7, "Näyttää molempien pelien (301 ja 501) TOP-5 -ajat. Voit nollata ajat painamalla"_cp437},
        {15, 1, 7, "N-näppäintä."_cp437},
        {17, 1, 15, "Lopeta:"_cp437},
        {18, 1, 7, "Lopettaa pelin ja siirtyy takaisin DOS:iin."_cp437},
        {28, 28, 15, "Paina jotain näppäintä..."_cp437},
    });
    for (int row : {9, 12, 16, 19, 20, 21, 22, 23, 24, 25, 26, 27, 29, 30}) {
        EXPECT_EQ(litcolours(row, 1, 80), std::set<int>{}) << "row " << row;
    }
}

struct NoteCase {
    const char* sound;
    int notes;
};
void PrintTo(const NoteCase& c, std::ostream* os) { testing::print_case(c.sound, os); }

class InstructionsNotes : public ::testing::TestWithParam<NoteCase> {};

TEST_P(InstructionsNotes, OneNoteAfterEachPageKeyOnlyWithSoundOn) {
    // Given a sound setting and a key for each page, two seconds apart
    const NoteCase& c = GetParam();
    auto run = instructionsafter("wait 2\nkey esc\nwait 2\nkey space\nwait 1\n", cp437::from_utf8(c.sound));

    // Then the procedure returns, with "o3 c32" after each key when sound is
    // exactly "päällä" and silent otherwise
    ASSERT_EQ(run.status, -1);
    const auto& log = run.host->sound_log();
    ASSERT_EQ(static_cast<int>(log.size()), c.notes);
    for (std::size_t i = 0; i < log.size(); ++i) {
        EXPECT_GE(std::stod(log[i]), i == 0 ? 2.0 : 4.0) << log[i];
        EXPECT_LT(std::stod(log[i]), i == 0 ? 2.1 : 4.1) << log[i];
        EXPECT_NE(log[i].find(" playnotes o3 c32"), std::string::npos) << log[i];
    }
}

INSTANTIATE_TEST_SUITE_P(Sound, InstructionsNotes,
                         ::testing::Values(NoteCase{"päällä", 2}, NoteCase{"poissa", 0}, NoteCase{"PÄÄLLÄ", 0}),
                         testing::named_by(&NoteCase::sound));

}  // namespace
}  // namespace zelko
