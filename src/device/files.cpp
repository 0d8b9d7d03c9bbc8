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
// replaces the old file when it is closed, so that a crash, a kill or a full
// disk never leaves a short or empty file behind; a failure ends the run
// through the fatal error report with the old file as it was. A file the
// player may not write is never touched; a file that is a symbolic link is
// written through to the link's final target.
//
// Usually the bytes go to a temporary file beside the file
// (".NAME.zelko-XXXXXX"), which takes on the old file's owner, group, mode,
// ACL and user attributes, is synced and renamed over the old one. Where the
// rename would lose something the old file carries, the file is rewritten
// where it is instead: when it has more than one hard link, when the player
// cannot give the new file its owner or group (a file of another player in a
// shared folder), when one of its attributes cannot be copied, or when the
// folder takes no new file in its place (one the player may not write, or an
// append-only one). That write goes behind a journal of the old content:
//   1. the old bytes go to ".NAME.zelko-old" beside the file (a temporary
//      file, synced, then renamed), or, in a folder that takes no new file,
//      to the file's own attribute "user.zelko-old", synced;
//   2. the new bytes are written over the old ones, the file cut to their
//      length and synced;
//   3. the journal is removed.
// A crash or a kill in between leaves the journal, and the next start puts
// the old content back before anything reads the file.
//
// The folder of the data files is locked (flock on the folder itself) the
// first time a file in it is opened, and stays locked to the end of the run:
// a second game on the same folder is refused before it reads or writes a
// byte. A folder that cannot be locked (one the player may not read, 0300,
// or a file system that refuses) is refused too: the game never plays
// unlocked. The lock holder, before anything is read, puts back the journals
// that crashes left and removes the temporary files that killed saves left:
// only the names a save of a data file makes, only regular files of the
// player's (or of the data file's owner), also beside the final target of a
// data file that is a link. Nothing else is ever removed.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#if __has_include(<linux/fs.h>)
#include <linux/fs.h>
#endif
#ifdef __linux__
#include <sys/random.h>
#include <sys/xattr.h>
#endif

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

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
// which a later run knows the ones a killed save left, and in the name of a
// journal (".301.dat.zelko-old").
constexpr std::string_view temporary_mark = ".zelko-";
constexpr std::size_t temporary_suffix = 6;  // as mkstemp's XXXXXX
constexpr std::string_view journal_suffix = "old";
// The journal of a file in a folder that takes no new file.
constexpr const char* journal_attribute = "user.zelko-old";
constexpr std::size_t largest_attribute = 65536;  // the most Linux lets one attribute hold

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
    case EFBIG:
    case E2BIG: return "File too large";  // E2BIG: too large for the journal attribute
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

// The path of `base` in `dir`, as short as the program's own names are.
std::string beside(const std::string& dir, std::string_view base) {
    return dir == "." ? std::string(base) : dir + "/" + std::string(base);
}

// --- extended attributes ------------------------------------------------------

// Extended attributes are Linux's: elsewhere (the web page's file system) a
// file has none and takes none. Each call works on the open file `fd`, or,
// when it is -1, on the file `path` itself (not following a link).
#ifdef __linux__
constexpr int create_only = XATTR_CREATE;
ssize_t list_attributes(const char* path, int fd, char* names, std::size_t size) {
    return fd >= 0 ? ::flistxattr(fd, names, size) : ::llistxattr(path, names, size);
}
ssize_t get_attribute(const char* path, int fd, const char* name, void* value, std::size_t size) {
    return fd >= 0 ? ::fgetxattr(fd, name, value, size) : ::lgetxattr(path, name, value, size);
}
int set_attribute(int fd, const char* name, const void* value, std::size_t size, int flags) {
    return ::fsetxattr(fd, name, value, size, flags);
}
int remove_attribute(int fd, const char* name) { return ::fremovexattr(fd, name); }
bool random_bytes(unsigned char* bytes, std::size_t size) {
    return ::getrandom(bytes, size, GRND_NONBLOCK) == static_cast<ssize_t>(size);
}
#else
constexpr int create_only = 1;
ssize_t none() {
    errno = ENOTSUP;
    return -1;
}
ssize_t list_attributes(const char*, int, char*, std::size_t) { return none(); }
ssize_t get_attribute(const char*, int, const char*, void*, std::size_t) { return none(); }
int set_attribute(int, const char*, const void*, std::size_t, int) { return static_cast<int>(none()); }
int remove_attribute(int, const char*) { return static_cast<int>(none()); }
bool random_bytes(unsigned char*, std::size_t) { return false; }
#endif

// --- descriptors and whole-file I/O ------------------------------------------

// A descriptor that is closed when it goes (a fatal report unwinds through it).
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() { drop(); }

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    // Closes it now: 0, or the error the close reports (a full disk may show
    // only there). A close interrupted by a signal has still closed the file
    // (Linux), and trying again could close another one.
    int close() {
        if (fd_ < 0) return 0;
        const int closed = ::close(std::exchange(fd_, -1));
        return closed != 0 && errno != EINTR ? errno : 0;
    }
    void drop() {
        if (fd_ >= 0) ::close(std::exchange(fd_, -1));
    }

private:
    int fd_;
};

int sync(int fd) {
    while (::fsync(fd) != 0) {
        if (errno != EINTR) return errno;
    }
    return 0;
}

// A name made or removed lasts a power cut only once its folder is synced.
// The change itself is made by then, so a folder that cannot be synced (some
// file systems refuse) is no reason to stop.
void sync_folder(const std::string& dir) {
    const Descriptor fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd) sync(fd.get());
}

int write_at(int fd, const char* bytes, std::size_t size, off_t offset) {
    for (std::size_t done = 0; done < size;) {
        const ssize_t n = ::pwrite(fd, bytes + done, size - done, offset + static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return n < 0 ? errno : EIO;
        done += static_cast<std::size_t>(n);
    }
    return 0;
}

// Makes the file `to` hold exactly `bytes`, synced: written over what it held,
// then cut to their length (so that the old blocks stay its own until the new
// bytes are in, and putting the old ones back cannot run out of room).
int rewrite(int to, std::string_view bytes) {
    if (const int error = write_at(to, bytes.data(), bytes.size(), 0); error != 0) return error;
    if (::ftruncate(to, static_cast<off_t>(bytes.size())) != 0) return errno;
    return sync(to);
}

// The same with the bytes of the file `from`, read from its start.
int rewrite_from(int to, int from) {
    std::vector<char> buffer(65536);
    off_t done = 0;
    for (;;) {
        const ssize_t n = ::pread(from, buffer.data(), buffer.size(), done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        if (n == 0) break;
        if (const int error = write_at(to, buffer.data(), static_cast<std::size_t>(n), done); error != 0) return error;
        done += n;
    }
    if (::ftruncate(to, done) != 0) return errno;
    return sync(to);
}

// The whole content of the file `fd`, when it holds at most `most` bytes;
// otherwise nothing, errno E2BIG (or the read's error).
std::optional<std::string> content_of(int fd, std::size_t most) {
    std::string bytes(most + 1, '\0');
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::pread(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    if (done > most) {
        errno = E2BIG;
        return std::nullopt;
    }
    bytes.resize(done);
    return bytes;
}

std::string random_letters() {
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    unsigned char bytes[temporary_suffix];
    if (!random_bytes(bytes, sizeof bytes)) {
        // Without the kernel's generator the names still differ from try to
        // try; the exclusive create makes any clash harmless.
        static std::uint64_t state = static_cast<std::uint64_t>(std::time(nullptr)) ^
                                     (static_cast<std::uint64_t>(::getpid()) << 32);
        for (unsigned char& b : bytes) {
            state = state * 6364136223846793005ULL + 1442695040888963407ULL;
            b = static_cast<unsigned char>(state >> 56);
        }
    }
    std::string letters;
    for (const unsigned char b : bytes) letters += alphabet[b % (sizeof alphabet - 1)];
    return letters;
}

bool letter_or_digit(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

// Whether `entry` is the name of a temporary file of a save of `base`:
// "." base ".zelko-" and six letters or digits.
bool is_temporary_of(std::string_view entry, std::string_view base) {
    const std::size_t stem = 1 + base.size() + temporary_mark.size();
    return entry.size() == stem + temporary_suffix && entry[0] == '.' && entry.substr(1, base.size()) == base &&
           entry.substr(1 + base.size(), temporary_mark.size()) == temporary_mark &&
           std::all_of(entry.begin() + static_cast<std::ptrdiff_t>(stem), entry.end(), letter_or_digit);
}

std::string journal_of(const std::string& target) {
    return beside(folder_of(target), "." + base_of(target) + std::string(temporary_mark) + std::string(journal_suffix));
}

}  // namespace

int create_temporary(const std::string& path, std::string& temporary, unsigned mode) {
    const std::string stem = beside(folder_of(path), "." + base_of(path) + std::string(temporary_mark));
    for (int attempt = 0; attempt < 100; ++attempt) {
        temporary = stem + random_letters();
        const int fd = ::open(temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                              static_cast<mode_t>(mode));
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;  // errno EEXIST
}

namespace {

// A temporary file that goes again unless it is placed (renamed away).
class Temporary {
public:
    Temporary(const std::string& path, unsigned mode) : fd_(create_temporary(path, name_, mode)) {}
    Temporary(const Temporary&) = delete;
    Temporary& operator=(const Temporary&) = delete;
    ~Temporary() { remove(); }

    bool made() const { return static_cast<bool>(fd_); }
    int fd() const { return fd_.get(); }
    const std::string& name() const { return name_; }
    int close() { return fd_.close(); }
    void placed() { name_.clear(); }
    // 0, or the error that keeps it on the disk.
    int remove() {
        fd_.drop();
        if (!made_ || name_.empty()) return 0;
        const int removed = ::unlink(name_.c_str()) == 0 || errno == ENOENT ? 0 : errno;
        name_.clear();
        return removed;
    }

private:
    std::string name_;
    Descriptor fd_;
    bool made_ = fd_.get() >= 0;
};

// The file `name` stands for: itself, or the final target of the symbolic
// link(s) it is. 0, or the error that stops the way there.
int resolve(const std::string& name, std::string& target) {
    std::string path = name;
    for (int hops = 0; hops <= 40; ++hops) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            target = path;
            return 0;
        }
        char link[PATH_MAX];
        const ssize_t n = ::readlink(path.c_str(), link, sizeof link);
        if (n < 0) return errno;
        if (static_cast<std::size_t>(n) >= sizeof link) return ENAMETOOLONG;
        if (n == 0) return ENOENT;
        const std::string to(link, static_cast<std::size_t>(n));
        path = to[0] == '/' ? to : beside(folder_of(path), to);
    }
    return ELOOP;
}

std::string final_target(const std::string& name) {
    std::string target;
    if (const int error = resolve(name, target); error != 0) fatalerror(system_message(error), name);
    return target;
}

// --- journals and leftovers ----------------------------------------------------

// A journal file is put back only when it can be ours: a regular file of one
// link, made by the player, by root or by the file's owner, or in a folder
// where whoever could make it could as well have replaced the file (one
// without the sticky bit).
bool trusted_journal(const std::string& target, const struct stat& journal) {
    if (!S_ISREG(journal.st_mode) || journal.st_nlink != 1) return false;
    if (journal.st_uid == ::geteuid() || journal.st_uid == 0) return true;
    struct stat file {}, folder {};
    if (::stat(target.c_str(), &file) == 0 && journal.st_uid == file.st_uid) return true;
    return ::stat(folder_of(target).c_str(), &folder) == 0 && (folder.st_mode & S_ISVTX) == 0;
}

// The value of the journal attribute of `target`, when it has one. Only a
// player who may write the file can have set it.
std::optional<std::string> journal_attribute_of(const std::string& target) {
    std::string value(largest_attribute, '\0');
    const ssize_t n = get_attribute(target.c_str(), -1, journal_attribute, value.data(), value.size());
    if (n < 0) return std::nullopt;  // none, or none to be read (reading the file will say so)
    value.resize(static_cast<std::size_t>(n));
    return value;
}

// Puts the journal file's bytes back into the file `to` and removes the
// journal; 0 or the error.
int restore_from_file(int to, const std::string& journal) {
    const Descriptor from(::open(journal.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!from) return errno;
    if (const int error = rewrite_from(to, from.get()); error != 0) return error;
    if (::unlink(journal.c_str()) != 0) return errno;
    sync_folder(folder_of(journal));
    return 0;
}

// The same for the journal attribute, whose bytes are `old`.
int restore_from_attribute(int to, std::string_view old) {
    if (const int error = rewrite(to, old); error != 0) return error;
    if (remove_attribute(to, journal_attribute) != 0) return errno;
    return sync(to);
}

// Puts back the old content of `target` that the journal of an in-place save
// a crash stopped still holds. A journal that cannot be put back stops the
// run before the half-written file is read.
void put_back(const std::string& name, const std::string& target) {
    const std::string journal = journal_of(target);
    struct stat st {};
    const bool in_file = ::lstat(journal.c_str(), &st) == 0 && trusted_journal(target, st);
    const std::optional<std::string> in_attribute = in_file ? std::nullopt : journal_attribute_of(target);
    if (!in_file && !in_attribute) return;
    const std::string kept = in_file ? journal : target + " (" + journal_attribute + ")";
    auto fail = [&](int error) { device::detail::fatal_report(system_message(error), name, "Journal kept: " + kept); };

    const Descriptor to(::open(target.c_str(), O_WRONLY | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC));
    if (!to && errno == ENOENT && in_file) {
        // The file itself has gone since: the journal takes its place.
        if (::rename(journal.c_str(), target.c_str()) != 0) fail(errno);
        sync_folder(folder_of(target));
        return;
    }
    if (!to) fail(errno);
    const int error = in_file ? restore_from_file(to.get(), journal) : restore_from_attribute(to.get(), *in_attribute);
    if (error != 0) fail(error);
}

// Removes from the folder `dir` the temporary files that killed saves of
// `base` left there: regular files of the player's or of the data file's
// owner `owner` (the owner a save by root gives its temporary file), and
// only under the names a save makes.
void remove_leftovers(const std::string& dir, const std::string& base, uid_t owner) {
    const int listing = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing < 0) return;
    DIR* folder = ::fdopendir(listing);
    if (folder == nullptr) {
        ::close(listing);
        return;
    }
    while (const dirent* entry = ::readdir(folder)) {
        struct stat st {};
        if (is_temporary_of(entry->d_name, base) && ::fstatat(listing, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(st.st_mode) && (st.st_uid == ::geteuid() || st.st_uid == owner)) {
            ::unlinkat(listing, entry->d_name, 0);
        }
    }
    ::closedir(folder);
}

// Sees to what a crash or a kill left of saves of `name`, once a run: the
// journal at its final target put back, and the temporary files removed both
// beside it and beside that target (where saves through a link make theirs).
void settle(const std::string& name) {
    std::string target;
    if (resolve(name, target) != 0) return;  // opening the file will say why
    if (!vga().settled.insert(target).second) return;
    put_back(name, target);
    struct stat st {};
    const uid_t owner = ::stat(target.c_str(), &st) == 0 ? st.st_uid : ::geteuid();
    remove_leftovers(folder_of(name), base_of(name), owner);
    if (target != name) remove_leftovers(folder_of(target), base_of(target), owner);
}

// --- one game per folder ------------------------------------------------------

// Takes the lock on the folder `dir` unless this run holds it already, and
// then, while no save can be running, settles each data file there.
void hold_folder(const std::string& dir) {
    struct stat st {};
    if (::stat(dir.c_str(), &st) != 0) return;  // no such folder: opening the file will say so
    auto& folders = vga().folders;
    const auto device = static_cast<std::uint64_t>(st.st_dev);
    const auto inode = static_cast<std::uint64_t>(st.st_ino);
    if (std::any_of(folders.begin(), folders.end(), [&](const auto& f) { return f.is(device, inode); })) return;
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const int error = fd < 0 ? errno : ::flock(fd, LOCK_EX | LOCK_NB) != 0 ? errno : 0;
    if (error != 0) {
        if (fd >= 0) ::close(fd);
        char full[PATH_MAX];
        const std::string where = ::realpath(dir.c_str(), full) != nullptr ? full : dir;
        if (error == EWOULDBLOCK) fatalerror("Game already running in this folder", where);
        // Without the lock nothing keeps a second game from mixing its saves
        // with this one's, nor from removing what this one's saves make.
        fatalerror("Folder cannot be locked: " + system_message(error), where);
    }
    folders.emplace_back(fd, device, inode);
    for (const char* data : data_files) settle(beside(dir, data));
}

// Before a file is opened: its folder held, and what crashes left of it seen to.
void prepare(const std::string& name) {
    hold_folder(folder_of(name));
    settle(name);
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

// A folder in which no entry may be replaced or removed (append-only or
// immutable), checked before anything is created there.
bool folder_keeps_entries(const std::string& dir) {
#if defined(FS_IOC_GETFLAGS) && defined(FS_APPEND_FL) && defined(FS_IMMUTABLE_FL)
    const Descriptor fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    int flags = 0;
    return fd && ::ioctl(fd.get(), FS_IOC_GETFLAGS, &flags) == 0 && (flags & (FS_APPEND_FL | FS_IMMUTABLE_FL)) != 0;
#else
    static_cast<void>(dir);
    return false;
#endif
}

using Attributes = std::vector<std::pair<std::string, std::string>>;

// The extended attributes of the file `path` (not following a link), or of
// the open file `fd` when it is not -1; nothing when they cannot all be read.
std::optional<Attributes> attributes_of(const std::string& path, int fd) {
    // Each asked for its size first; one that grew meanwhile is asked again.
    auto read = [](std::string& into, const auto& call) {
        for (;;) {
            const ssize_t size = call(nullptr, 0);
            if (size < 0) return false;
            into.resize(static_cast<std::size_t>(size));
            const ssize_t n = call(into.data(), into.size());
            if (n >= 0) {
                into.resize(static_cast<std::size_t>(n));
                return true;
            }
            if (errno != ERANGE) return false;
        }
    };
    std::string names;
    if (!read(names, [&](char* to, std::size_t size) { return list_attributes(path.c_str(), fd, to, size); })) {
        if (errno == ENOTSUP) return Attributes{};  // a file system without them
        return std::nullopt;
    }
    Attributes all;
    for (std::size_t at = 0; at < names.size();) {
        const std::string name(names.c_str() + at);
        at += name.size() + 1;
        std::string value;
        auto get = [&](char* to, std::size_t size) { return get_attribute(path.c_str(), fd, name.c_str(), to, size); };
        if (!read(value, get)) return std::nullopt;
        all.emplace_back(name, std::move(value));
    }
    return all;
}

// The attributes a save copies: the player's own, and the ACL.
bool copied_attribute(const std::string& name) {
    return name.rfind("user.", 0) == 0 || name == "system.posix_acl_access";
}

// Gives the new file `fd` what extended attributes the old file `old` has:
// the copied ones copied (and those it got from its folder and the old file
// lacks removed), any other (the system's, such as a security label) already
// the same. False when that cannot be done: a rename would lose something.
bool carry_attributes(const std::string& old, int fd) {
    const std::optional<Attributes> from = attributes_of(old, -1);
    const std::optional<Attributes> to = attributes_of({}, fd);
    if (!from || !to) return false;
    auto value_in = [](const Attributes& in, const std::string& name) -> const std::string* {
        const auto it = std::find_if(in.begin(), in.end(), [&](const auto& a) { return a.first == name; });
        return it == in.end() ? nullptr : &it->second;
    };
    for (const auto& [name, value] : *from) {
        if (name == journal_attribute) continue;  // a journal stays with its own file
        if (copied_attribute(name)) {
            if (set_attribute(fd, name.c_str(), value.data(), value.size(), 0) != 0) return false;
        } else if (const std::string* own = value_in(*to, name); own == nullptr || *own != value) {
            return false;
        }
    }
    for (const auto& [name, value] : *to) {
        if (value_in(*from, name) != nullptr) continue;
        if (!copied_attribute(name) || remove_attribute(fd, name.c_str()) != 0) return false;
    }
    return true;
}

// Where the old content goes while a file is rewritten where it is.
enum class Journal { file, attribute };

// Puts the new file in place of the old one (`old`, or none) through a
// temporary file and a rename; the new file first gets the old one's owner,
// group, mode and attributes. Where it cannot (or where the folder takes no
// new file) nothing is replaced, and the journal that the write in place must
// keep instead is returned.
std::optional<Journal> replace(const Channel& ch, const std::string& target, const struct stat* old) {
    const std::string& name = ch.name;
    // A new file is made as any other: 0666 less the umask (or as the
    // folder's default ACL says); a replacing one stays private until it is
    // given the old one's mode.
    Temporary temp(target, old != nullptr ? 0600 : 0666);
    if (!temp.made()) {
        if (old != nullptr && (errno == EACCES || errno == EPERM)) return Journal::attribute;
        fatalerror(system_message(errno), name);
    }
    // Any failure from here on drops the temporary file; the old one stays.
    auto fail = [&](int error) {
        const std::string left = temp.name();
        if (temp.remove() != 0) {
            device::detail::fatal_report(system_message(error), name, "Temporary file left: " + left);
        }
        fatalerror(system_message(error), name);
    };
    if (old != nullptr) {
        struct stat fresh {};
        if (::fstat(temp.fd(), &fresh) != 0) fail(errno);
        // Root gives the file back to its owner; a player cannot give away
        // what is theirs, nor take a group they are not in.
        const bool same_owner = fresh.st_uid == old->st_uid && fresh.st_gid == old->st_gid;
        if (!same_owner && ::fchown(temp.fd(), old->st_uid, old->st_gid) != 0) {
            if (errno != EPERM) fail(errno);
            return Journal::file;
        }
        if (::fchmod(temp.fd(), old->st_mode & 07777) != 0) fail(errno);
        if (!carry_attributes(target, temp.fd())) return Journal::file;
    }
    if (const int error = write_at(temp.fd(), ch.data.data(), ch.data.size(), 0); error != 0) fail(error);
    // A full disk may show only here, at the sync or the close.
    if (const int error = sync(temp.fd()); error != 0) fail(error);
    if (const int error = temp.close(); error != 0) fail(error);
    if (::rename(temp.name().c_str(), target.c_str()) != 0) {
        // A sticky folder, for one, may refuse to let the old file go.
        if (old != nullptr && (errno == EPERM || errno == EACCES)) return Journal::file;
        fail(errno);
    }
    temp.placed();
    sync_folder(folder_of(target));
    return std::nullopt;
}

// Makes `journal`, the journal file of the open file `fd`: its bytes in a
// temporary file, synced, then renamed to the journal's name (never over
// anything there). It may be read by whoever may read the file (`mode`), so
// that another player of a shared folder can put it back. 0 or the error,
// nothing left behind on an error.
int make_journal_file(int fd, mode_t mode, const std::string& target, const std::string& journal) {
    Temporary temp(target, 0600);
    if (!temp.made()) return errno;
    if (::fchmod(temp.fd(), mode & 0666) != 0) return errno;
    if (const int error = rewrite_from(temp.fd(), fd); error != 0) return error;
    if (const int error = temp.close(); error != 0) return error;
    bool renamed = false;
#ifdef RENAME_NOREPLACE
    renamed = ::renameat2(AT_FDCWD, temp.name().c_str(), AT_FDCWD, journal.c_str(), RENAME_NOREPLACE) == 0;
    if (!renamed && errno != EINVAL) return errno;
#endif
    if (!renamed) {
        // Without the exclusive rename (a system or file system that lacks
        // it) an empty place is enough, as this run holds the folder.
        struct stat st {};
        if (::lstat(journal.c_str(), &st) == 0) return EEXIST;
        if (::rename(temp.name().c_str(), journal.c_str()) != 0) return errno;
    }
    temp.placed();
    sync_folder(folder_of(journal));
    return 0;
}

// Rewrites the file where it is, so that it keeps its links, owner and
// attributes, behind a journal of its old content (see the top of the file).
void write_in_place(const Channel& ch, const std::string& target, const struct stat& old, Journal journal) {
    const std::string& name = ch.name;
    // The old bytes are read for the journal: a file the player may write
    // but not read is not touched.
    const Descriptor fd(::open(target.c_str(), O_RDWR | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC));
    if (!fd) fatalerror(system_message(errno), name);
    struct stat now {};
    if (::fstat(fd.get(), &now) != 0) fatalerror(system_message(errno), name);
    if (!S_ISREG(now.st_mode) || now.st_dev != old.st_dev || now.st_ino != old.st_ino) {
        fatalerror("Path/File access error", name);
    }

    // 1. The journal.
    const std::string journal_file = journal_of(target);
    std::optional<std::string> old_bytes;
    if (journal == Journal::file) {
        if (const int error = make_journal_file(fd.get(), old.st_mode, target, journal_file); error != 0) {
            if (error == EEXIST) {
                device::detail::fatal_report(system_message(error), name, "In the way: " + journal_file);
            }
            fatalerror(system_message(error), name);
        }
    } else {
        old_bytes = content_of(fd.get(), largest_attribute);
        if (!old_bytes) fatalerror(system_message(errno), name);
        if (set_attribute(fd.get(), journal_attribute, old_bytes->data(), old_bytes->size(), create_only) != 0) {
            fatalerror(system_message(errno), name);
        }
        if (const int error = sync(fd.get()); error != 0) {
            remove_attribute(fd.get(), journal_attribute);
            fatalerror(system_message(error), name);
        }
    }
    const std::string kept = journal == Journal::file ? journal_file : target + " (" + journal_attribute + ")";

    // 2. The file.
    if (const int error = rewrite(fd.get(), ch.data); error != 0) {
        // The old bytes go back at once; where even that fails, the next
        // start puts them back.
        const int back = journal == Journal::file ? restore_from_file(fd.get(), journal_file)
                                                  : restore_from_attribute(fd.get(), *old_bytes);
        if (back != 0) device::detail::fatal_report(system_message(error), name, "Journal kept: " + kept);
        fatalerror(system_message(error), name);
    }

    // 3. The journal goes. One that stayed would undo this save at the next
    // start, so it is reported.
    int removed = 0;
    if (journal == Journal::file) {
        removed = ::unlink(journal_file.c_str()) == 0 ? 0 : errno;
        if (removed == 0) sync_folder(folder_of(journal_file));
    } else {
        removed = remove_attribute(fd.get(), journal_attribute) == 0 ? sync(fd.get()) : errno;
    }
    if (removed != 0) device::detail::fatal_report(system_message(removed), name, "Journal kept: " + kept);
}

void write_whole_file(const Channel& ch) {
    const std::string& name = ch.name;
    const std::string target = final_target(name);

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
    // A folder that keeps its entries takes no new file, and no journal file
    // that could be removed again.
    const bool keeping = folder_keeps_entries(folder_of(target));
    if (!replacing) {
        if (keeping) fatalerror("Permission denied", name);
        replace(ch, target, nullptr);
    } else if (keeping) {
        write_in_place(ch, target, old, Journal::attribute);
    } else if (old.st_nlink > 1) {
        write_in_place(ch, target, old, Journal::file);
    } else if (const std::optional<Journal> journal = replace(ch, target, &old)) {
        write_in_place(ch, target, old, *journal);
    }
    const std::string kept = device::detail::the_host().files_changed(name);
    if (!kept.empty()) fatalerror(kept, name);
}

}  // namespace

void openread(const std::string& name, float channel) {
    const int number = channel_number(channel);
    check_free(number, name);
    prepare(name);
    Channel ch;
    ch.name = name;
    load(ch);
    vga().channels.emplace(number, std::move(ch));
}

void openwrite(const std::string& name, float channel) {
    const int number = channel_number(channel);
    check_free(number, name);
    prepare(name);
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
