#pragma once
// Plain file I/O under the record files and the shuffle: whole reads and writes on a file
// descriptor, and the chunked reader and writer that turn many small pieces into few large
// system calls.
#include <cstddef>
#include <memory>
#include <string>

#include "platform/file.h"

// read() until n bytes or the end of the file: the count actually read, -1 on an error.
long readfull(int fd, void* buf, size_t n);
// write() all n bytes: false on an error or a write that makes no progress.
bool writefull(int fd, const void* buf, size_t n);

// The size of one chunk: reads and writes go to the system 1 MiB at a time.
constexpr size_t FILE_CHUNK = 1 << 20;

// Reads a file in chunks and hands it out in pieces; take() answers like one read() of the
// piece: the count read (short only at the end of the file), -1 on an error.
class ChunkReader {
  public:
    explicit ChunkReader(int fd);
    long take(char* dst, size_t n);

  private:
    int fd_;
    std::unique_ptr<char[]> buf_;
    size_t pos_ = 0, len_ = 0;
};

// Gathers small writes into chunks; false once a write has failed. flush() writes what is
// gathered.
class ChunkWriter {
  public:
    explicit ChunkWriter(int fd);
    bool put(const char* src, size_t n);
    bool flush();

  private:
    int fd_;
    std::unique_ptr<char[]> buf_;
    size_t len_ = 0;
};

// Closes a plain file descriptor on every way out.
struct Fd {
    int fd;
    explicit Fd(int f) : fd(f) {}
    ~Fd();
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    // Closes it now: false if the close reports an error.
    bool close();
};
