// The TOP-5 screen: the 301 list, then the 501 list, each in the menu area of
// the title screen until a key; N or n empties the list shown and shows it
// again.
#include "besttimes/besttimes.hpp"
#include "common/cp437.hpp"
#include "device/devices.hpp"
#include "device/screen.hpp"
#include "screens/mainmenu.hpp"
#include "program/state.hpp"

namespace zelko {

using program::ison;

namespace {

// One page, repeated while N or n is pressed; the menu area is blank after it.
void top5page(const std::string& heading, const std::string& file, const std::string& sound) {
    std::string key;
    do {
        textcolour(122);
        movecursor(6, 13);
        printtext(heading);
        const top5list list = loadtop5(file);

        textcolour(14);
        for (float place = 1; place <= 5; place++) {
            movecursor(7 + place, 9);
            printtext(std::to_string(static_cast<int>(place)) + ".");
        }
        textcolour(7);
        for (float place = 1; place <= 5; place++) {
            const auto slot = static_cast<std::size_t>(place) - 1;
            movecursor(7 + place, 12);
            printtext(list.names[slot]);
            movecursor(7 + place, 24);
            printformatted(list.times[slot]);
            movecursor(7 + place, 30);
            printtext("sek."_cp437);
        }

        textcolour(3);
        movecursor(14, 9);
        printtext("Paina jotain näppäintä..."_cp437);
        textcolour(8);
        movecursor(16, 13);
        printtext("N = Nollaa TOP-5"_cp437);

        // Keys typed ahead do not end the page.
        for (float i = 1; i <= 100; i++) pollkey();
        key = waitkey();
        if (ison(sound)) playnotes("o3 c32"_cp437);

        if (key == "N" || key == "n") resettop5(file);
        clearmenuarea();
    } while (key == "N" || key == "n");
}

}  // namespace

void top5screen(const std::string& sound) {
    top5page("TOP-5 (301-peli):"_cp437, "301.dat"_cp437, sound);
    top5page("TOP-5 (501-peli):"_cp437, "501.dat"_cp437, sound);
}

}  // namespace zelko
