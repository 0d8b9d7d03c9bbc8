// The screen and drawing services: screen modes 13 (320x200, 256 colours,
// 40x25 text), 12 (640x480, 16 colours, 80x30 text) and 0 (80x25 text), a
// text cursor over character cells, and pixel graphics.
//
// Every number is a float as the program keeps it; pixel positions are
// rounded to the nearest integer, ties to even. Rows and columns count from 1.
// An invalid argument ends the run through the fatal error report
// ("Illegal function call").
#pragma once

#include <string>
#include <vector>

namespace zelko {

enum class LineEnd { yes, no };

void setmode(float mode);
void setwidth(float columns, float rows);
void clearscreen();
void textcolour(float foreground);
void textcolour(float foreground, float background);
void movecursor(float row);
void movecursor(float row, float column);

void printtext(const std::string& text, LineEnd end = LineEnd::yes);
void printnumber(float value, LineEnd end = LineEnd::yes);     // standard number form
void printformatted(float value, LineEnd end = LineEnd::yes);  // "###.#"

void plotpixel(float x, float y, float colour);
void drawline(float x1, float y1, float x2, float y2, float colour);
void drawbox(float x1, float y1, float x2, float y2, float colour);
void fillbox(float x1, float y1, float x2, float y2, float colour);
void drawcircle(float cx, float cy, float radius, float colour);
void drawarc(float cx, float cy, float radius, float colour, float start, float end);
void floodfill(float x, float y, float paint, float border);
float readpixel(float x, float y);
void setpalette(float index, float packed);

// A captured rectangle, in four-byte elements: 4 header bytes, then per pixel
// row one byte per started 8 pixels for each of the 4 planes (mode 12), or one
// byte per pixel (mode 13). Callers size it by that rule.
using blockbuffer = std::vector<float>;
inline constexpr float put_copy = 3;
inline constexpr float put_xor = 4;
void captureblock(float x1, float y1, float x2, float y2, blockbuffer& buffer);
void putblock(float x, float y, const blockbuffer& buffer, float action);

}  // namespace zelko
