// The two instruction pages on the 640x480 screen: page 1 with the menus, the
// game and a quarter of a dartboard with its ring names, page 2 with the other
// menu items. Each page waits for one key.
#include "common/cp437.hpp"
#include "device/devices.hpp"
#include "device/screen.hpp"
#include "screens/screens.hpp"
#include "program/state.hpp"

namespace zelko {

using program::ison;

namespace {

// The title, the heading and the box around them, on top of both pages.
void pageheader() {
    textcolour(14);
    movecursor(2, 35);
    printtext("ZELKO v.2.1"_cp437);
    textcolour(7);
    movecursor(3, 37);
    printtext("OHJEET:"_cp437);
    drawbox(260, 9, 370, 51, 15);
}

// The key prompt at the foot of a page, the key wait and the confirm note.
void pagekey(std::string& key, const std::string& sound) {
    textcolour(15);
    movecursor(28, 28);
    printtext("Paina jotain näppäintä..."_cp437);
    key = waitkey();
    if (ison(sound)) playnotes("o3 c32"_cp437);
}

}  // namespace

void instructions(const std::string& sound) {
    std::string key;

    // Page 1.
    setmode(12);
    clearscreen();
    setwidth(80, 30);
    pageheader();

    textcolour(15);
    movecursor(5, 1);
    printtext("Valikot:"_cp437);
    textcolour(7);
    movecursor(6, 1);
    printtext("Valikoissa liikutaan nuolinäppäimillä ja valinta suoritetaan ENTER-näppäimellä."_cp437);
    movecursor(7, 1);
    printtext("Kaikki valikot toimivat samalla tavalla."_cp437);
    textcolour(15);
    movecursor(9, 1);
    printtext("Aloita peli:"_cp437);
    textcolour(7);
    movecursor(10, 1);
    printtext("Aloittaa uuden pelin. Kirjoita ensin nimesi ja paina ENTER:iä. Pelin tavoitteena"_cp437);
    movecursor(11, 1);
    printtext("on heittää kolmen tikan sarjoja ja saada heitettyä valittu pistemäärä nollaan"_cp437);
    movecursor(12, 1);
    printtext("mahdollisimman nopeasti. Pistemääräksi voi valita joko 301 tai 501 (kts."_cp437);
    movecursor(13, 1);
    printtext("Asetukset). Peli täytyy aloittaa heittämällä tikka joko tuplarinkiin (kts. kuva"_cp437);
    movecursor(14, 1);
    printtext("alla) tai keskustaan. Peli täytyy myös lopettaa samoin. Jos pisteet menevät alle"_cp437);
    movecursor(15, 1);
    printtext("nollan, palautuvat ne viimeistä sarjaa edeltäneeseen tilanteeseen. Tähtäys"_cp437);
    movecursor(16, 1);
    printtext("tapahtuu nuolinäppäimillä. Älä pidä näppäimiä"_cp437);
    movecursor(17, 1);
    printtext("pohjassa, vaan painele lyhyitä painalluksia."_cp437);
    movecursor(18, 1);
    printtext("Tähtäimen heittelehtiminen kiihtyy koko ajan,"_cp437);
    movecursor(19, 1);
    printtext("joten tikka kannattaa heittää ajoissa. Ruudun"_cp437);
    movecursor(20, 1);
    printtext("vasemmassa laidassa näet tietoja: nimen,"_cp437);
    movecursor(21, 1);
    printtext("jäljellä olevat pisteet, kuluneen ajan sekä"_cp437);
    movecursor(22, 1);
    printtext("sarjan tikat. Alhaalla on tietoalue, jolle"_cp437);
    movecursor(23, 1);
    printtext("ilmestyy ohjeita. Nollaan päästyäsi näet"_cp437);
    movecursor(24, 1);
    printtext("aikasi ja sen ollessa tarpeeksi hyvä, pääset"_cp437);
    movecursor(25, 1);
    printtext("TOP-5 -listalle."_cp437);

    // The upper-left quarter of a board: the ring edges, the bull, the wires.
    drawarc(470, 345, 80, 8, 1.56f, 3.14f);
    drawarc(470, 345, 75, 8, 1.56f, 3.14f);
    drawarc(470, 345, 50, 8, 1.56f, 3.14f);
    drawarc(470, 345, 45, 8, 1.56f, 3.14f);
    drawarc(470, 345, 10, 8, 1.56f, 3.14f);
    drawcircle(470, 345, 4, 8);
    drawline(414, 289, 462, 337, 8);
    drawline(398, 309, 460, 341, 8);
    drawline(391, 334, 459, 343, 8);
    drawline(434, 273, 465, 335, 8);
    drawline(459, 267, 468, 334, 8);

    // The sector numbers, each printed in the scratch cell, captured and put
    // at its place by exclusive-or.
    struct label {
        const char* text;
        float x, y;
    };
    const label labels[] = {{"20", 462, 251}, {"5 ", 441, 255}, {"12", 409, 266},
                            {"9 ", 393, 288}, {"14", 374, 313}, {"11", 369, 336}};
    blockbuffer block(51);
    textcolour(8);
    for (const label& l : labels) {
        movecursor(28, 2);
        printtext(l.text);
        captureblock(7, 433, 23, 444, block);
        putblock(l.x, l.y, block, put_xor);
    }
    movecursor(28, 2);
    printtext("  "_cp437);

    // The ring names, each with a pointer line from inside its ring.
    struct ringname {
        float x1, y1, x2, y2, row;
        const char* text;
    };
    const ringname ringnames[] = {{470, 268, 507, 264, 17, "Tuplarinki (x2)"},
                                  {470, 298, 507, 296, 19, "Triplarinki (x3)"},
                                  {470, 338, 507, 327, 21, "25-rinki"},
                                  {470, 345, 507, 344, 22, "Keskus (50)"}};
    textcolour(8);
    for (const ringname& r : ringnames) {
        drawline(r.x1, r.y1, r.x2, r.y2, 8);
        movecursor(r.row, 65);
        printtext(r.text);
    }

    pagekey(key, sound);

    // Page 2.
    clearscreen();
    pageheader();

    textcolour(15);
    movecursor(5, 1);
    printtext("Asetukset:"_cp437);
    textcolour(7);
    movecursor(6, 1);
    printtext("Täältä voit muuttaa pelin asetuksia. Valittavia asetuksia ovat: äänet, piste-"_cp437);
    movecursor(7, 1);
    printtext("määrä (301 tai 501), TOP-5 joka pelin lopussa sekä pyyhi tikkojen jäljet sarjan"_cp437);
    movecursor(8, 1);
    printtext("jälkeen."_cp437);
    textcolour(15);
    movecursor(10, 1);
    printtext("Ohjeet:"_cp437);
    textcolour(7);
    movecursor(11, 1);
    printtext("Näyttää nämä ohjeet."_cp437);
    textcolour(15);
    movecursor(13, 1);
    printtext("TOP-5:"_cp437);
    textcolour(7);
    movecursor(14, 1);
    printtext("Näyttää molempien pelien (301 ja 501) TOP-5 -ajat. Voit nollata ajat painamalla"_cp437);
    movecursor(15, 1);
    printtext("N-näppäintä."_cp437);
    textcolour(15);
    movecursor(17, 1);
    printtext("Lopeta:"_cp437);
    textcolour(7);
    movecursor(18, 1);
    printtext("Lopettaa pelin ja siirtyy takaisin DOS:iin."_cp437);

    pagekey(key, sound);
}

}  // namespace zelko
