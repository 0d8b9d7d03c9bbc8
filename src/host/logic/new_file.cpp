/*
 * Creates files under a temporary name and renames them over the target. create_replacing renames
 * at once and hands the open descriptor to the caller, while write_replacing renames last, after
 * the bytes are written and synced. Both report failure through the error text and remove the
 * temporary file.
 */
#include "host/logic/new_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace zelko::host {

namespace {

// A temporary file beside `path`, private until fchmod gives it the usual
// mode; -1 with `error` set when it cannot be made.
int temporary_beside(const std::filesystem::path& path, std::string& tmp, std::string& error) {
    const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
    // Staying in the target's folder keeps the rename within one directory. For out/a.gif the
    // pattern is out/.a.gif.XXXXXX, and mkostemp writes the chosen name back into tmp.
    tmp = (folder / ("." + path.filename().string() + ".XXXXXX")).string();
    const int fd = ::mkostemp(tmp.data(), O_CLOEXEC);
    if (fd < 0) {
        error = std::strerror(errno);
        return -1;
    }
    // The umask can be read only by setting it, so it is put back at once. A mask of 022 gives the
    // file mode 0644.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    if (::fchmod(fd, 0666 & ~mask) != 0) {
        error = std::strerror(errno);
        ::close(fd);
        ::unlink(tmp.c_str());
        return -1;
    }
    return fd;
}

}  // namespace

int create_replacing(const std::filesystem::path& path, std::string& error) {
    std::string tmp;
    const int fd = temporary_beside(path, tmp, error);
    if (fd < 0) return -1;
    if (::rename(tmp.c_str(), path.c_str()) != 0) {
        error = std::strerror(errno);
        ::close(fd);
        ::unlink(tmp.c_str());
        return -1;
    }
    // The descriptor refers to the file, not its name, so it goes on working after the rename.
    return fd;
}

bool write_replacing(const std::filesystem::path& path, std::span<const std::uint8_t> bytes, std::string& error) {
    std::string tmp;
    const int fd = temporary_beside(path, tmp, error);
    if (fd < 0) return false;
    int failure = 0;
    for (std::size_t done = 0; failure == 0 && done < bytes.size();) {
        // write may take fewer bytes than asked, so the loop continues from done. A result of 0 is
        // turned into a failure, or the loop might not end.
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) failure = errno;
        if (n == 0) failure = ENOSPC;
        if (n > 0) done += static_cast<std::size_t>(n);
    }
    // The sync comes before the rename, so the name does not point at data that has not reached
    // the disk.
    while (failure == 0 && ::fsync(fd) != 0) {
        if (errno != EINTR) failure = errno;
    }
    if (::close(fd) != 0 && failure == 0 && errno != EINTR) failure = errno;
    if (failure == 0 && ::rename(tmp.c_str(), path.c_str()) != 0) failure = errno;
    if (failure != 0) {
        ::unlink(tmp.c_str());
        error = std::strerror(failure);
        return false;
    }
    return true;
}

}  // namespace zelko::host
