#pragma once
// SHA-256 (FIPS 180-4), for naming the exact weight files a program runs with.
#include <cstddef>
#include <cstdint>
#include <string>

class Sha256 {
  public:
    Sha256();
    // Adds n more bytes of the message.
    void update(const void* data, size_t n);
    // The digest of everything added, as 64 lower-case hex digits; the object is spent after it.
    std::string hex();

  private:
    void block(const uint8_t* p);

    uint32_t h_[8];
    uint8_t buf_[64];
    size_t used_ = 0;     // bytes waiting in buf_
    uint64_t length_ = 0; // message bytes added
};

// The digest of the files' bytes one after the other; false, with the file that could not be
// read whole in failed, when one cannot.
bool sha256files(const std::string* paths, size_t n, std::string& hex, std::string& failed);
