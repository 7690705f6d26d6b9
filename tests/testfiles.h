#pragma once
// Shared by the tests of writers: a full disk, as the process's file-size limit.
#include <sys/resource.h>

#include <csignal>

// While it lives, a write past bytes into any file fails as on a full disk (EFBIG instead of
// the signal).
class FileSizeLimit {
  public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit r = old_;
        r.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &r);
    }
    ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &old_); }

  private:
    rlimit old_;
};
