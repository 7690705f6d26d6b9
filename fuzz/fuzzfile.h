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
        put(0, data, size);
    }
    // A file of length bytes that reads as zeros where nothing is put: the zeros are a hole,
    // so a file of megabytes costs neither the memory nor the time to write them.
    explicit FuzzFile(size_t length) : fd_(memfd_create("fuzz", MFD_CLOEXEC)) {
        if (fd_ >= 0 && ::ftruncate(fd_, static_cast<off_t>(length)) != 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~FuzzFile() {
        if (fd_ >= 0) ::close(fd_);
    }
    FuzzFile(const FuzzFile&) = delete;
    FuzzFile& operator=(const FuzzFile&) = delete;

    // Writes size bytes at offset.
    void put(size_t offset, const uint8_t* data, size_t size) {
        size_t done = 0;
        while (fd_ >= 0 && done < size) {
            const ssize_t w =
                ::pwrite(fd_, data + done, size - done, static_cast<off_t>(offset + done));
            if (w <= 0) break;
            done += static_cast<size_t>(w);
        }
    }
    std::string path() const { return "/proc/self/fd/" + std::to_string(fd_); }

  private:
    int fd_;
};
