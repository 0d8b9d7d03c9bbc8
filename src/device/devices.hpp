// Keyboard, clock, random numbers, speaker and text files, and the fatal
// error report that ends the run on any device error.
#pragma once

#include <string>

namespace zelko {

// "" when no key waits; one character for an ordinary key; character 0 and
// the scan code for an extended key.
std::string pollkey();
// Waits for one key and returns one character; for an extended key character
// 0, keeping the scan code for the next waitkey (pollkey does not see it).
std::string waitkey();

// Seconds since midnight, advancing with the PC timer's ticks (about 0.055 s).
float clockseconds();
// The next value in [0,1) of the fixed 24-bit generator.
float randomnumber();

void playnotes(const std::string& notes);
void playtone(float hz, float ticks);

// Files. The first file opened in a folder locks the folder for the rest of
// the run: a second game there ends in the fatal report before it reads or
// writes a byte, and so does a folder that cannot be locked. Only a regular
// file is read, and no more of it than a data file of the program can hold; a
// file written goes in place whole when it is closed (through a link to the
// link's target), keeping its content, links, owner, mode, ACL and user
// attributes, and a file the player may not write is never touched.
void openread(const std::string& name, float channel);
void openwrite(const std::string& name, float channel);
void closefile(float channel);
std::string readtext(float channel);
float readnumber(float channel);
// The text's bytes and CR LF; a text that starts with a blank or a double
// quote, or holds a comma, is written in double quotes so that readtext gives
// it back (its own double quotes, which the quoted form cannot hold, become
// apostrophes).
void writetext(float channel, const std::string& text);
void writenumber(float channel, float value);

// The program's data files. Before the first of them is read, the lock holder
// puts back what a save that a crash stopped was replacing, and removes the
// temporary files that killed saves of them left.
inline constexpr const char* data_files[] = {"asetus.dat", "301.dat", "501.dat"};

// A new file for what is to become `path`: ".NAME.zelko-XXXXXX" beside it
// (six random letters and digits, as mkstemp makes them), open for reading
// and writing and made with `mode` less the umask. Its name goes to
// `temporary`. The descriptor, or -1 with errno set. Such a file of a data
// file that a kill leaves is removed by the next start, as a save's own is.
int create_temporary(const std::string& path, std::string& temporary, unsigned mode);

// Shows the message, then "Hit any key to return to system", waits for a key
// and ends the run with exit status 1; the message (with the file's name when
// there is one) also goes to standard error.
[[noreturn]] void fatalerror(const std::string& message, const std::string& file = {});

// Ends the run normally, exit status 0.
[[noreturn]] void endprogram();

}  // namespace zelko
