/*
 * Opens regular files for reading and replaces files by way of a temporary one: writewhole gets it
 * from createtemp, fills it and leaves the rename or removal to committemp.
 */
#include "platform/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

FILE* openregular(const std::string& path) {
    // Non-blocking, so that opening a FIFO returns at once; the flag does not matter for the
    // regular file that is then read.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        // fstat succeeds on a directory or FIFO and so sets no errno; the reason is given here,
        // after close, which could change it.
        errno = EINVAL;
        return nullptr;
    }
    FILE* f = ::fdopen(fd, "rb");
    if (!f) ::close(fd);
    return f;
}

bool committemp(const std::string& temp, const std::string& path, bool ok) {
    if (ok && ::rename(temp.c_str(), path.c_str()) == 0) return true;
    ::unlink(temp.c_str());
    return false;
}

int createtemp(const std::string& path, std::string& name) {
    const std::string stem = path + "." + std::to_string(::getpid()) + "-";
    for (int n = 0; n < 1000; ++n) {
        name = stem + std::to_string(n) + ".tmp";
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        // Only a taken name moves on to the next n; any other error returns at once.
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

bool writewhole(const std::string& path, const std::string& text) {
    std::string temp;
    const int fd = createtemp(path, temp);
    if (fd < 0) return false;
    bool ok = true;
    // write may take only part: after 100 of 250 bytes the next call starts at offset 100.
    for (size_t done = 0; ok && done < text.size();) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        ok = n > 0;
        if (ok) done += static_cast<size_t>(n);
    }
    // close comes first in the expression so that it runs even when ok is already false.
    ok = ::close(fd) == 0 && ok;
    return committemp(temp, path, ok);
}
