// Text files on numbered channels.
//
// A file opened for reading is read whole at once. A file opened for writing
// is collected in memory and only replaces the old file when it is closed:
// the bytes go to a temporary file in the same folder, which is flushed,
// synced and renamed over the old one. A crash, a kill or a full disk thus
// never leaves a short or empty file behind; a failure ends the run through
// the fatal error report with the old file as it was.
//
// One item read from a file holds at most 32767 bytes, the most a string of
// the program can hold; a longer one stops the run with "Line buffer
// overflow" instead of flooding the screen with it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string_view>

#include "device/devices.hpp"
#include "device/numbers.hpp"
#include "device/private/vga.hpp"

namespace zelko {

using device::detail::Channel;
using device::detail::vga;

namespace {

constexpr char end_of_file = 0x1A;  // a DOS text file may end with Ctrl-Z
constexpr std::size_t longest_item = 32767;

int channel_number(float channel) {
    // Checked after rounding (ties to even): 0.5 is channel 0, 255.5 is 256.
    const float number = std::nearbyint(channel);
    if (!(number >= 1 && number <= 255)) fatalerror("Bad file name or number");
    return static_cast<int>(number);
}

Channel& open_channel(float channel, bool writing) {
    const auto it = vga().channels.find(channel_number(channel));
    if (it == vga().channels.end()) fatalerror("Bad file name or number");
    if (it->second.writing != writing) fatalerror("Bad file mode", it->second.name);
    return it->second;
}

void check_free(int number, const std::string& name) {
    if (name.empty()) fatalerror("Bad file name");
    if (vga().channels.count(number) != 0) fatalerror("File already open", name);
}

std::string system_message(int error) {
    switch (error) {
    case ENOENT: return "Path not found";
    case EACCES:
    case EPERM:
    case EROFS: return "Permission denied";
    case ENOSPC:
    case EDQUOT: return "Disk full";
    case EISDIR: return "Path/File access error";
    default: return std::strerror(error);
    }
}

bool at_end(const Channel& ch) { return ch.pos >= ch.data.size() || ch.data[ch.pos] == end_of_file; }

// A line end is CR LF; a lone CR or LF counts as one too.
void consume_line_end(Channel& ch) {
    if (at_end(ch)) return;
    if (ch.data[ch.pos] == '\r') {
        ++ch.pos;
        if (!at_end(ch) && ch.data[ch.pos] == '\n') ++ch.pos;
    } else if (ch.data[ch.pos] == '\n') {
        ++ch.pos;
    }
}

void skip_blanks(Channel& ch) {
    while (!at_end(ch) && ch.data[ch.pos] == ' ') ++ch.pos;
}

// Where the item at the read position ends: at the first of `stops`, a line
// end or the end of the file.
std::size_t item_end(const Channel& ch, std::string_view stops) {
    std::size_t end = ch.pos;
    while (end < ch.data.size() && ch.data[end] != '\r' && ch.data[end] != '\n' && ch.data[end] != end_of_file &&
           stops.find(ch.data[end]) == std::string_view::npos) {
        ++end;
    }
    return end;
}

// The bytes from the read position to `end`, which becomes the read position.
std::string take_item(Channel& ch, std::size_t end) {
    if (end - ch.pos > longest_item) fatalerror("Line buffer overflow", ch.name);
    std::string item = ch.data.substr(ch.pos, end - ch.pos);
    ch.pos = end;
    return item;
}

// After an item: a comma or a line end ends it and is consumed.
void consume_delimiter(Channel& ch) {
    if (!at_end(ch) && ch.data[ch.pos] == ',') {
        ++ch.pos;
    } else {
        consume_line_end(ch);
    }
}

void write_whole_file(const Channel& ch) {
    const std::string& name = ch.name;
    const std::size_t slash = name.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : name.substr(0, slash);
    const std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
    std::string tmp = dir + "/." + base + ".XXXXXX";
    int fd = mkstemp(tmp.data());
    if (fd < 0) fatalerror(system_message(errno), name);
    // Any failure from here on drops the temporary file; the old one stays.
    auto fail = [&](int error) {
        if (fd >= 0) ::close(fd);
        ::unlink(tmp.c_str());
        fatalerror(system_message(error), name);
    };
    // The new file gets the old one's permissions, or those of a newly
    // created file when there was none.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    struct stat old {};
    const mode_t perms = ::stat(name.c_str(), &old) == 0 ? (old.st_mode & 07777) : (0666 & ~mask);
    if (::fchmod(fd, perms) != 0) fail(errno);
    std::size_t done = 0;
    while (done < ch.data.size()) {
        const ssize_t n = ::write(fd, ch.data.data() + done, ch.data.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            fail(errno);
        }
        done += static_cast<std::size_t>(n);
    }
    // A full disk may show only here, at the sync or the close.
    if (::fsync(fd) != 0) fail(errno);
    const int closed = ::close(fd);
    fd = -1;
    if (closed != 0) fail(errno);
    if (::rename(tmp.c_str(), name.c_str()) != 0) fail(errno);
    // The rename itself lasts a power cut only once the folder is synced.
    // The new file is in place by now, so a folder that cannot be synced
    // (some file systems refuse) is no reason to stop.
    const int dir_fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir_fd >= 0) {
        ::fsync(dir_fd);
        ::close(dir_fd);
    }
    const std::string kept = device::detail::the_host().files_changed(name);
    if (!kept.empty()) fatalerror(kept, name);
}

}  // namespace

void openread(const std::string& name, float channel) {
    const int number = channel_number(channel);
    check_free(number, name);
    struct stat st {};
    if (::stat(name.c_str(), &st) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) fatalerror("File not found", name);
        fatalerror(system_message(errno), name);
    }
    if (S_ISDIR(st.st_mode)) fatalerror("Path/File access error", name);
    std::ifstream in(name, std::ios::binary);
    if (!in) fatalerror(system_message(errno), name);
    Channel ch;
    ch.name = name;
    ch.data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad()) fatalerror("Device I/O error", name);
    vga().channels.emplace(number, std::move(ch));
}

void openwrite(const std::string& name, float channel) {
    const int number = channel_number(channel);
    check_free(number, name);
    struct stat st {};
    if (::stat(name.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) fatalerror("Path/File access error", name);
    Channel ch;
    ch.name = name;
    ch.writing = true;
    vga().channels.emplace(number, std::move(ch));
}

void closefile(float channel) {
    const auto it = vga().channels.find(channel_number(channel));
    if (it == vga().channels.end()) return;  // closing a channel that is not open does nothing
    const Channel ch = std::move(it->second);
    vga().channels.erase(it);
    if (ch.writing) write_whole_file(ch);
}

std::string readtext(float channel) {
    Channel& ch = open_channel(channel, false);
    if (at_end(ch)) fatalerror("Input past end of file", ch.name);
    skip_blanks(ch);
    std::string item;
    if (!at_end(ch) && ch.data[ch.pos] == '"') {
        // A quoted item runs to the closing quote; anything after it up to
        // the comma or line end is dropped.
        ++ch.pos;
        item = take_item(ch, item_end(ch, "\""));
        if (!at_end(ch) && ch.data[ch.pos] == '"') ++ch.pos;
        ch.pos = item_end(ch, ",");
    } else {
        item = take_item(ch, item_end(ch, ","));
    }
    consume_delimiter(ch);
    return item;
}

float readnumber(float channel) {
    Channel& ch = open_channel(channel, false);
    if (at_end(ch)) fatalerror("Input past end of file", ch.name);
    skip_blanks(ch);
    const std::string item = take_item(ch, item_end(ch, " ,"));
    skip_blanks(ch);
    consume_delimiter(ch);
    const auto value = numbers::parse(item);
    if (!value) fatalerror("Overflow", ch.name);
    return *value;
}

void writetext(float channel, const std::string& text) {
    Channel& ch = open_channel(channel, true);
    ch.data += text;
    ch.data += "\r\n";
}

void writenumber(float channel, float value) {
    Channel& ch = open_channel(channel, true);
    ch.data += numbers::standard(value);
    ch.data += "\r\n";
}

}  // namespace zelko
