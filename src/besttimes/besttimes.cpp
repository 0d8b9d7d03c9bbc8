// The best-times files 301.dat and 501.dat: five names, then five times, one
// item a line. Every reader reads the whole file afresh and every writer
// writes it whole; nothing is kept in memory between uses.
#include <cstddef>

#include "besttimes/besttimes.hpp"
#include "common/cp437.hpp"
#include "device/devices.hpp"

namespace zelko {

std::string top5file(const float& gamemode) {
    std::string file;
    if (gamemode == 301) file = "301.dat"_cp437;
    if (gamemode == 501) file = "501.dat"_cp437;
    return file;
}

// With no file (a game mode other than 301 and 501) nothing is opened, and
// the first read stops the run with "Bad file name or number".
top5list loadtop5(const std::string& file) {
    top5list list;
    if (!file.empty()) openread(file, 1);
    for (std::string& name : list.names) name = readtext(1);
    for (float& time : list.times) time = readnumber(1);
    closefile(1);
    return list;
}

void savetop5(const std::string& file, const top5list& list) {
    if (!file.empty()) openwrite(file, 1);
    for (const std::string& name : list.names) writetext(1, name);
    for (const float& time : list.times) writenumber(1, time);
    closefile(1);
}

// The reset content is ten text lines: the times as the text "999.9".
void resettop5(const std::string& file) {
    if (!file.empty()) openwrite(file, 1);
    for (int place = 1; place <= 5; ++place) writetext(1, "Tuntematon"_cp437);
    for (int place = 1; place <= 5; ++place) writetext(1, "999.9"_cp437);
    closefile(1);
}

// A time enters only when strictly less than the fifth; it goes before the
// first time greater than it, so equal times keep their order and a time
// equal to the fifth stays out (the file is then not rewritten).
void updatetop5(const float& elapsed, const std::string& playername, const float& gamemode) {
    const std::string file = top5file(gamemode);
    top5list list = loadtop5(file);
    if (!(elapsed < list.times[4])) return;

    std::size_t place = 0;
    while (!(list.times[place] > elapsed)) ++place;
    for (std::size_t below = 4; below > place; --below) {
        list.names[below] = list.names[below - 1];
        list.times[below] = list.times[below - 1];
    }
    list.names[place] = playername;
    list.times[place] = elapsed;
    savetop5(file, list);
}

}  // namespace zelko
