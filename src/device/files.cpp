// Text files on numbered channels.
//
// Reading: only a regular file is read (it is opened without blocking and
// checked before a byte is read, so a FIFO or a device gets the report at
// once), and never more of it than the largest content a data file of the
// program can need. One item holds at most 32767 bytes, the most a string of
// the program can hold; a longer one stops the run with "Line buffer
// overflow" instead of flooding the screen with it.
//
// Writing: a file opened for writing is collected in memory and only
// replaces the old file when it is closed: the bytes go to a temporary file
// beside the file, which is flushed, synced and renamed over the old one. A
// crash, a kill or a full disk thus never leaves a short or empty file
// behind; a failure ends the run through the fatal error report with the old
// file as it was. A file the player may not write is never replaced; a file
// that is a symbolic link is written through to the link's final target; a
// replaced file keeps its owner and mode.
//
// The folder of the data files is locked (flock on the folder itself) the
// first time a file in it is opened, and stays locked to the end of the run:
// a second game on the same folder is refused before it reads or writes a
// byte. The lock holder removes the temporary files that killed saves left.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#if __has_include(<linux/fs.h>)
#include <linux/fs.h>
#endif

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "device/devices.hpp"
#include "device/numbers.hpp"
#include "device/private/vga.hpp"

namespace zelko {

using device::detail::Channel;
using device::detail::vga;

namespace device::detail {

HeldFolder& HeldFolder::operator=(HeldFolder&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
        device_ = other.device_;
        inode_ = other.inode_;
    }
    return *this;
}

HeldFolder::~HeldFolder() {
    if (fd_ >= 0) ::close(fd_);
}

void release_folders() { vga().folders.clear(); }

}  // namespace device::detail

namespace {

constexpr char end_of_file = 0x1A;  // a DOS text file may end with Ctrl-Z
constexpr std::size_t longest_item = 32767;
// A field is what one read takes: the blanks before the item, the item with
// its quotes, and what a quoted item leaves before the comma or line end.
constexpr std::size_t longest_field = longest_item + 2;
// The largest data file holds ten items, each a field and its line end.
constexpr std::size_t most_items = 10;
constexpr std::size_t largest_file = most_items * (longest_field + 2);

// The mark in the name of a temporary file (".301.dat.zelko-Ab3dE9"), by
// which a later run knows the ones a killed save left.
constexpr std::string_view temporary_mark = ".zelko-";
constexpr std::size_t temporary_suffix = 6;  // mkstemp's XXXXXX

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

// The system's errors in the words of the program's other messages.
std::string system_message(int error) {
    switch (error) {
    case ENOENT:
    case ENOTDIR: return "Path not found";
    case EACCES:
    case EPERM:
    case EROFS:
    case ETXTBSY: return "Permission denied";
    case ENOSPC:
    case EDQUOT: return "Disk full";
    case EFBIG: return "File too large";
    case EIO: return "Device I/O error";
    case EMFILE:
    case ENFILE: return "Too many files";
    case ENOMEM: return "Out of memory";
    default: return "Path/File access error";  // a folder, a loop of links, a name too long ...
    }
}

std::string folder_of(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string base_of(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// --- one game per folder ------------------------------------------------------

bool is_temporary(std::string_view name) {
    const std::size_t mark = name.rfind(temporary_mark);
    return name.size() > 1 && name[0] == '.' && mark != std::string_view::npos && mark > 1 &&
           name.size() == mark + temporary_mark.size() + temporary_suffix;
}

// Removes the temporary files of saves that a kill or a power cut stopped
// half-way. Only the holder of the folder's lock may: no save is running.
void remove_leftovers(int folder) {
    const int listing = ::dup(folder);
    if (listing < 0) return;
    DIR* dir = ::fdopendir(listing);
    if (dir == nullptr) {
        ::close(listing);
        return;
    }
    while (const dirent* entry = ::readdir(dir)) {
        struct stat st {};
        if (is_temporary(entry->d_name) && ::fstatat(folder, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(st.st_mode)) {
            ::unlinkat(folder, entry->d_name, 0);
        }
    }
    ::closedir(dir);
}

// Takes the lock on the folder of `name` unless this run holds it already.
void hold_folder(const std::string& name) {
    const std::string dir = folder_of(name);
    struct stat st {};
    if (::stat(dir.c_str(), &st) != 0) return;  // no such folder: opening the file will say so
    auto& folders = vga().folders;
    const auto device = static_cast<std::uint64_t>(st.st_dev);
    const auto inode = static_cast<std::uint64_t>(st.st_ino);
    if (std::any_of(folders.begin(), folders.end(), [&](const auto& f) { return f.is(device, inode); })) return;
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // A folder that cannot be opened, or a file system without locks, still
    // plays; only a lock held elsewhere stops the run.
    if (fd < 0) return;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(fd);
        if (error == EWOULDBLOCK) {
            char full[PATH_MAX];
            fatalerror("Game already running in this folder", ::realpath(dir.c_str(), full) != nullptr ? full : dir);
        }
        return;
    }
    folders.emplace_back(fd, device, inode);
    remove_leftovers(fd);
}

// --- reading -----------------------------------------------------------------

bool at_end(const Channel& ch) { return ch.pos >= ch.data.size() || ch.data[ch.pos] == end_of_file; }

// A read that would go on where the file was cut off has gone past all that a
// data file can hold.
void check_cut(const Channel& ch, std::size_t end) {
    if (ch.cut && end >= ch.data.size()) fatalerror("Line buffer overflow", ch.name);
}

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
    check_cut(ch, end);
    if (end - ch.pos > longest_item) fatalerror("Line buffer overflow", ch.name);
    std::string item = ch.data.substr(ch.pos, end - ch.pos);
    ch.pos = end;
    return item;
}

// After an item: a comma or a line end ends it and is consumed. The whole
// field, from `start`, must fit in what one read may take.
void consume_delimiter(Channel& ch, std::size_t start) {
    check_cut(ch, ch.pos);
    if (ch.pos - start > longest_field) fatalerror("Line buffer overflow", ch.name);
    if (!at_end(ch) && ch.data[ch.pos] == ',') {
        ++ch.pos;
    } else {
        consume_line_end(ch);
    }
}

// The start of a read: there must be something left.
std::size_t start_read(const Channel& ch) {
    check_cut(ch, ch.pos);
    if (at_end(ch)) fatalerror("Input past end of file", ch.name);
    return ch.pos;
}

// The file's bytes, at most `largest_file` of them (`cut` when it holds more).
// Only a regular file is read.
void load(Channel& ch) {
    const std::string& name = ch.name;
    const int fd = ::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        if (error == ENOENT || error == ENOTDIR) fatalerror("File not found", name);
        fatalerror(system_message(error), name);
    }
    auto fail = [&](const std::string& message) {
        ::close(fd);
        fatalerror(message, name);
    };
    struct stat st {};
    if (::fstat(fd, &st) != 0) fail(system_message(errno));
    if (!S_ISREG(st.st_mode)) fail("Path/File access error");  // a folder, FIFO, device or socket
    // The size is only a hint (a file in /proc says 0): read to the end, or
    // one byte beyond the most that is kept.
    const auto hint = static_cast<std::size_t>(std::max<off_t>(st.st_size, 0));
    ch.data.resize(std::min(std::max<std::size_t>(hint + 1, 4096), largest_file + 1));
    std::size_t done = 0;
    for (;;) {
        if (done == ch.data.size()) {
            if (done > largest_file) break;
            ch.data.resize(std::min(done * 2, largest_file + 1));
        }
        const ssize_t n = ::read(fd, ch.data.data() + done, ch.data.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            fail(system_message(errno));
        }
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
    ch.cut = done > largest_file;
    ch.data.resize(std::min(done, largest_file));
}

// --- writing -----------------------------------------------------------------

// What a text is written as so that reading it gives the text back: as it
// is, unless it starts with a blank or a double quote or holds a comma; then
// in double quotes. A quoted item cannot hold a double quote, so in such a
// text each double quote becomes an apostrophe (which may make the quotes
// needless).
std::string written_form(const std::string& text) {
    auto needs_quotes = [](const std::string& t) {
        return (!t.empty() && (t[0] == ' ' || t[0] == '"')) || t.find(',') != std::string::npos;
    };
    if (!needs_quotes(text)) return text;
    std::string form = text;
    std::replace(form.begin(), form.end(), '"', '\'');
    if (!needs_quotes(form)) return form;
    return '"' + form + '"';
}

// The file a write replaces: `name`, or the final target of the symbolic
// link(s) it is.
std::string final_target(const std::string& name) {
    std::string path = name;
    for (int hops = 0; hops <= 40; ++hops) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
        char link[PATH_MAX];
        const ssize_t n = ::readlink(path.c_str(), link, sizeof link);
        if (n < 0) fatalerror(system_message(errno), name);
        if (static_cast<std::size_t>(n) >= sizeof link) fatalerror(system_message(ENAMETOOLONG), name);
        const std::string to(link, static_cast<std::size_t>(n));
        path = to[0] == '/' ? to : folder_of(path) + "/" + to;
    }
    fatalerror(system_message(ELOOP), name);
}

// A folder in which no entry may be replaced or removed (append-only or
// immutable), checked before anything is created there.
bool folder_keeps_entries(const std::string& dir) {
#if defined(FS_IOC_GETFLAGS) && defined(FS_APPEND_FL) && defined(FS_IMMUTABLE_FL)
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    int flags = 0;
    const bool kept = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & (FS_APPEND_FL | FS_IMMUTABLE_FL)) != 0;
    ::close(fd);
    return kept;
#else
    static_cast<void>(dir);
    return false;
#endif
}

void write_whole_file(const Channel& ch) {
    const std::string& name = ch.name;
    const std::string target = final_target(name);
    const std::string dir = folder_of(target);

    // What may be replaced, before anything is created.
    struct stat old {};
    const bool replacing = ::lstat(target.c_str(), &old) == 0;
    if (replacing && !S_ISREG(old.st_mode)) fatalerror("Path/File access error", name);
    if (replacing) {
        // The player's own rights (root's too), and a file nobody may write
        // is read-only for everyone.
        if (::access(target.c_str(), W_OK) != 0) fatalerror(system_message(errno), name);
        if ((old.st_mode & 0222) == 0) fatalerror("Permission denied", name);
    }
    if (folder_keeps_entries(dir)) fatalerror("Permission denied", name);

    std::string tmp = dir + "/." + base_of(target) + std::string(temporary_mark) + std::string(temporary_suffix, 'X');
    int fd = ::mkstemp(tmp.data());
    if (fd < 0) fatalerror(system_message(errno), name);
    // Any failure from here on drops the temporary file; the old one stays.
    auto fail = [&](int error) {
        if (fd >= 0) ::close(fd);
        if (::unlink(tmp.c_str()) != 0 && errno != ENOENT) {
            device::detail::fatal_report(system_message(error), name, "Temporary file left: " + tmp);
        }
        fatalerror(system_message(error), name);
    };
    if (replacing) {
        // The new file gets the old one's owner and mode. Root keeps another
        // user's file theirs; a player who cannot give the file back to its
        // owner does not replace it (losing only a group is no reason to stop).
        struct stat fresh {};
        if (::fstat(fd, &fresh) != 0) fail(errno);
        if ((fresh.st_uid != old.st_uid || fresh.st_gid != old.st_gid) && ::fchown(fd, old.st_uid, old.st_gid) != 0 &&
            (errno != EPERM || fresh.st_uid != old.st_uid)) {
            fail(errno);
        }
        if (::fchmod(fd, old.st_mode & 07777) != 0) fail(errno);
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        if (::fchmod(fd, 0666 & ~mask) != 0) fail(errno);
    }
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
    int synced;
    while ((synced = ::fsync(fd)) != 0 && errno == EINTR) {
    }
    if (synced != 0) fail(errno);
    // A close interrupted by a signal has still closed the file (Linux), and
    // the data is on the disk already; trying again could close another file.
    const int closed = ::close(fd);
    const int close_error = errno;
    fd = -1;
    if (closed != 0 && close_error != EINTR) fail(close_error);
    if (::rename(tmp.c_str(), target.c_str()) != 0) fail(errno);
    // The rename itself lasts a power cut only once the folder is synced.
    // The new file is in place by now, so a folder that cannot be synced
    // (some file systems refuse) is no reason to stop.
    const int dir_fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir_fd >= 0) {
        while (::fsync(dir_fd) != 0 && errno == EINTR) {
        }
        ::close(dir_fd);
    }
    const std::string kept = device::detail::the_host().files_changed(name);
    if (!kept.empty()) fatalerror(kept, name);
}

}  // namespace

void openread(const std::string& name, float channel) {
    const int number = channel_number(channel);
    check_free(number, name);
    hold_folder(name);
    Channel ch;
    ch.name = name;
    load(ch);
    vga().channels.emplace(number, std::move(ch));
}

void openwrite(const std::string& name, float channel) {
    const int number = channel_number(channel);
    check_free(number, name);
    hold_folder(name);
    struct stat st {};
    if (::stat(name.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) fatalerror("Path/File access error", name);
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
    const std::size_t start = start_read(ch);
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
    consume_delimiter(ch, start);
    return item;
}

float readnumber(float channel) {
    Channel& ch = open_channel(channel, false);
    const std::size_t start = start_read(ch);
    skip_blanks(ch);
    const std::string item = take_item(ch, item_end(ch, " ,"));
    skip_blanks(ch);
    consume_delimiter(ch, start);
    const auto value = numbers::parse(item);
    if (!value) fatalerror("Overflow", ch.name);
    return *value;
}

void writetext(float channel, const std::string& text) {
    Channel& ch = open_channel(channel, true);
    ch.data += written_form(text);
    ch.data += "\r\n";
}

void writenumber(float channel, float value) {
    Channel& ch = open_channel(channel, true);
    ch.data += numbers::standard(value);
    ch.data += "\r\n";
}

}  // namespace zelko
