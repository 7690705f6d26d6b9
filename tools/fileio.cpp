/*
 * Loops over read() and write() until a whole piece has moved, with one-chunk buffers on top.
 * ChunkReader refills through readfull() and ChunkWriter empties through writefull(). Neither
 * closes its descriptor, and gathered bytes need a last flush() before that happens.
 */
#include "tools/fileio.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

long readfull(int fd, void* buf, size_t n) {
    size_t got = 0;
    while (got < n) {
        ssize_t r = ::read(fd, static_cast<char*>(buf) + got, n - got);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return -1;
        if (r == 0) break;
        got += static_cast<size_t>(r);
    }
    return static_cast<long>(got);
}

bool writefull(int fd, const void* buf, size_t n) {
    size_t put = 0;
    while (put < n) {
        ssize_t w = ::write(fd, static_cast<const char*>(buf) + put, n - put);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        put += static_cast<size_t>(w);
    }
    return true;
}

ChunkReader::ChunkReader(int fd) : fd_(fd), buf_(new char[FILE_CHUNK]) {}

long ChunkReader::take(char* dst, size_t n) {
    size_t got = 0;
    while (got < n) {
        // A piece may span refills: with 3 bytes left, a take of 10 copies 3, reads the next chunk
        // and copies 7.
        if (pos_ == len_) {
            const long r = readfull(fd_, buf_.get(), FILE_CHUNK);
            if (r < 0) return -1;
            if (r == 0) break;
            pos_ = 0;
            len_ = static_cast<size_t>(r);
        }
        const size_t k = std::min(n - got, len_ - pos_);
        std::memcpy(dst + got, buf_.get() + pos_, k);
        pos_ += k;
        got += k;
    }
    return static_cast<long>(got);
}

ChunkWriter::ChunkWriter(int fd) : fd_(fd), buf_(new char[FILE_CHUNK]) {}

bool ChunkWriter::put(const char* src, size_t n) {
    // A piece is not split, so n must be at most FILE_CHUNK; with 1048570 bytes gathered, 10 more
    // flush first while 6 just fit.
    if (len_ + n > FILE_CHUNK && !flush()) return false;
    std::memcpy(buf_.get() + len_, src, n);
    len_ += n;
    return true;
}

bool ChunkWriter::flush() {
    const bool ok = writefull(fd_, buf_.get(), len_);
    len_ = 0;
    return ok;
}

Fd::~Fd() { close(); }

bool Fd::close() {
    const bool ok = fd < 0 || ::close(fd) == 0;
    // Makes a later close(), such as the destructor's, a no-op that returns true.
    fd = -1;
    return ok;
}
