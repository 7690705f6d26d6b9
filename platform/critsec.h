#pragma once
// A recursive mutual-exclusion lock: the thread that holds it may take it again, and must
// release it as often as it took it. Usable with std::lock_guard and std::scoped_lock.
#include <mutex>

class CriticalSection {
  public:
    void lock() { m_.lock(); }
    void unlock() { m_.unlock(); }
    bool try_lock() { return m_.try_lock(); }

  private:
    std::recursive_mutex m_;
};
