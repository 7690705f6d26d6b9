#pragma once
// The fuzz input as a file: an anonymous in-memory file reached through /proc, so the tools
// open it by path exactly as they open files on disk.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

class FuzzFile {
  public:
    FuzzFile(const uint8_t* data, size_t size) : fd_(memfd_create("fuzz", MFD_CLOEXEC)) {
        size_t put = 0;
        while (fd_ >= 0 && put < size) {
            const ssize_t w = ::write(fd_, data + put, size - put);
            if (w <= 0) break;
            put += static_cast<size_t>(w);
        }
    }
    ~FuzzFile() {
        if (fd_ >= 0) ::close(fd_);
    }
    std::string path() const { return "/proc/self/fd/" + std::to_string(fd_); }

  private:
    int fd_;
};
