// One game against the clock: visits of three darts thrown at a wobbling
// cross-hair that the arrow keys drift, double-in, bust and double-out, until
// exactly zero, Esc or the time limit of 1000 seconds.
#include <cmath>
#include <string>
#include <vector>

#include "besttimes/besttimes.hpp"
#include "common/cp437.hpp"
#include "device/devices.hpp"
#include "device/screen.hpp"
#include "game/board.hpp"
#include "game/game.hpp"
#include "program/state.hpp"

namespace zelko {

using program::ison;

// The clock falls back to 0 at midnight; a reading below the earlier one is
// taken as being on the next day, so a game, its waits and its time run on
// across midnight. (A game never lasts a day: the time limit is 1000 s.)
float secondssince(const float& first) {
    float now = clockseconds();
    if (now < first) now = now + 86400;
    return now - first;
}

// Read the clock, then read it again until it exceeds the first reading by
// more than `seconds`.
void waitclock(const float& seconds) {
    const float first = clockseconds();
    while (!(secondssince(first) > seconds)) {
    }
}

namespace {

const std::string upkey("\0H", 2);
const std::string downkey("\0P", 2);
const std::string leftkey("\0K", 2);
const std::string rightkey("\0M", 2);
const std::string enterkey("\r");
const std::string esckey("\x1b");

void printmessage(const std::string& row21, const std::string& row22, const std::string& row23) {
    movecursor(21);
    printtext(row21);
    movecursor(22);
    printtext(row22);
    movecursor(23);
    printtext(row23);
}

void clearmessage() {
    const std::string blanks = "                 "_cp437;
    printmessage(blanks, blanks, blanks);
}

void presskeyprompt() {
    movecursor(25);
    printtext("  Paina jotain   "_cp437);
    movecursor(26);
    printtext("  näppäintä...   "_cp437);
}

// A double or treble as "2 * 20 = 40 ": at column 4, the items printed one
// after the other.
void printmultiple(const float& row, const std::string& factortext, const float& factor, const float& points) {
    movecursor(row, 4);
    printtext(factortext, LineEnd::no);
    printnumber(points / factor, LineEnd::no);
    printtext("="_cp437, LineEnd::no);
    printnumber(points);
}

void drawcross(const float& aimx, const float& aimy) {
    drawline(aimx - 5, aimy - 5, aimx + 5, aimy + 5, 15);
    drawline(aimx - 5, aimy + 5, aimx + 5, aimy - 5, 15);
}

}  // namespace

void playgame(float& remaining, float& elapsed, float& gameopen, const std::string& wipemarks,
              const std::string& sound, const float& gamemode) {
    std::vector<float> visitpoints(4);  // elements 1 to 3 are the darts of the visit
    blockbuffer crossblock(101);        // the 13x13 block under the cross-hair
    float dartno = 0;
    float aimx = 0, aimy = 0;
    float driftx = 0, drifty = 0;
    float wobble = 0;
    float jitterx = 0, jittery = 0;
    float points = 0;
    float fifthtime = 0;
    std::string hitkind;
    std::string key;

    const float starttime = clockseconds();

    for (;;) {
        // Visit start.
        for (int poll = 1; poll <= 50; ++poll) pollkey();
        visitpoints[1] = 0;
        visitpoints[2] = 0;
        visitpoints[3] = 0;
        movecursor(14, 3);
        printtext("            "_cp437);
        movecursor(16, 3);
        printtext("            "_cp437);
        movecursor(18, 3);
        printtext("            "_cp437);
        dartno = 1;
        if (ison(wipemarks)) {
            fillbox(143, 0, 640, 480, 0);
            drawboard();
        }

        for (;;) {
            // Dart start.
            for (int poll = 1; poll <= 100; ++poll) pollkey();
            aimx = std::floor(randomnumber() * 470) + 155;
            aimy = std::floor(randomnumber() * 450) + 15;
            driftx = 0;
            drifty = 0;
            jitterx = 0;
            jittery = 0;
            wobble = 0;
            textcolour(7);

            // Aiming frames until Enter; Esc and the time limit leave the game.
            for (;;) {
                wobble = wobble + 0.07f;
                if (wobble > 10) wobble = 10;
                elapsed = std::floor(secondssince(starttime) * 10) / 10;
                if (elapsed > 999.99f) {
                    elapsed = 999.9f;
                    textcolour(13);
                    printmessage("  AIKA LOPPUI !  "_cp437, "Aikaa kului 999.9"_cp437, "    sekuntia.    "_cp437);
                    presskeyprompt();
                    waitkey();
                    if (ison(sound)) playnotes("o3 c32"_cp437);
                    return;
                }
                movecursor(10, 7);
                printformatted(elapsed);
                captureblock(aimx - 6, aimy - 6, aimx + 6, aimy + 6, crossblock);
                drawcross(aimx, aimy);

                key = pollkey();
                if (key == upkey) {
                    drifty = drifty - 1.5f;
                } else if (key == downkey) {
                    drifty = drifty + 1.5f;
                } else if (key == leftkey) {
                    driftx = driftx - 1.5f;
                } else if (key == rightkey) {
                    driftx = driftx + 1.5f;
                } else if (key == enterkey) {
                    break;  // the throw, with the cross-hair still drawn
                } else if (key == esckey) {
                    elapsed = 999.9f;
                    if (ison(sound)) playnotes("o3 c32"_cp437);
                    return;
                }

                if (driftx > 7.5f) driftx = 7.5f;
                if (driftx < -7.5f) driftx = -7.5f;
                if (drifty > 7.5f) drifty = 7.5f;
                if (drifty < -7.5f) drifty = -7.5f;
                jitterx = randomnumber() - 0.5f;
                jittery = randomnumber() - 0.5f;
                waitclock(0.05f);
                putblock(aimx - 6, aimy - 6, crossblock, put_copy);

                aimx = aimx + driftx + (wobble + 3) * jitterx;
                aimy = aimy + drifty + (wobble + 3) * jittery;
                if (aimx < 155) aimx = aimx + 10;
                if (aimx > 625) aimx = aimx - 10;
                if (aimy < 20) aimy = aimy + 10;
                if (aimy > 465) aimy = aimy - 10;
                // The push-backs alone let a run of large steps carry the
                // cross-hair's 13x13 block over the right, bottom or top edge
                // of the screen, where it cannot be captured or put back.
                // There the centre is held 6 pixels inside the screen, so the
                // whole block stays on it; nowhere else does this change the
                // movement. (The left side never comes near the edge.)
                if (aimx > 633) aimx = 633;
                if (aimy > 473) aimy = 473;
                if (aimy < 6) aimy = 6;
            }

            // The throw.
            if (ison(sound)) {
                playtone(100, 0.2f);
                playtone(90, 0.2f);
                playtone(80, 0.2f);
                playtone(70, 0.2f);
                playtone(60, 0.2f);
                playtone(50, 0.2f);
                playtone(40, 0.2f);
            }
            drawcross(aimx, aimy);
            fillbox(aimx - 2, aimy - 2, aimx + 2, aimy + 2, 15);
            hitkind = "single"_cp437;
            scorehit(points, aimx, aimy, hitkind, gameopen);

            if (gameopen == 2) {
                textcolour(13);
                clearmessage();
            }
            if (gameopen == 1) {
                textcolour(13);
                printmessage("  PELI AVATTU !  "_cp437, " Nyt voit heittää"_cp437, "  minne tahansa. "_cp437);
                gameopen = 2;
            }
            visitpoints[static_cast<std::size_t>(dartno)] = points;

            textcolour(7);
            if (hitkind == "single"_cp437) {
                movecursor(12 + 2 * dartno, 3);
                printnumber(points);
            }
            if (hitkind == "tupla"_cp437) printmultiple(12 + 2 * dartno, "2 *"_cp437, 2, points);
            if (hitkind == "tripla"_cp437) printmultiple(12 + 2 * dartno, "3 *"_cp437, 3, points);

            if (gameopen == 1 || gameopen == 2) {
                remaining = remaining - points;
                movecursor(8, 9);
                printnumber(remaining);

                if ((remaining == 0 && hitkind == "tupla"_cp437) || (remaining == 0 && points == 50)) {
                    textcolour(13);
                    movecursor(21);
                    printtext(" ONNEKSI OLKOON !"_cp437);
                    movecursor(22);
                    printtext("Aikaa kului      "_cp437);
                    movecursor(22, 12);
                    printnumber(elapsed);
                    movecursor(23);
                    printtext("    sekuntia.    "_cp437);
                    presskeyprompt();

                    fifthtime = loadtop5(top5file(gamemode)).times[4];
                    textcolour(15);
                    if (elapsed < fifthtime) {
                        movecursor(28);
                        printtext("Pääsit TOP-5:een!"_cp437);
                    }
                    // A time of 100 s or more reaches column 18, over the bar.
                    fillbox(140, 0, 142, 480, 14);
                    waitkey();
                    if (ison(sound)) playnotes("o3 c32"_cp437);
                    return;
                }

                if (remaining < 2) {
                    // Bust: the visit is undone; darts not yet thrown count 0.
                    remaining = visitpoints[1] + remaining + visitpoints[2] + visitpoints[3];
                    visitpoints[1] = 0;
                    visitpoints[2] = 0;
                    visitpoints[3] = 0;
                    dartno = 1;
                    movecursor(8, 9);
                    printnumber(remaining);
                    textcolour(13);
                    printmessage("PISTEITÄ MAHDOTON"_cp437, "SAADA NOLLAAN !!!"_cp437, " Paluu takaisin. "_cp437);
                    waitclock(1);
                    clearmessage();
                    break;  // to the visit start
                }
            }

            dartno = dartno + 1;
            if (dartno < 4) continue;
            waitclock(1);
            break;  // to the visit start
        }
    }
}

}  // namespace zelko
