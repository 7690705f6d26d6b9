#pragma once
// An auto-reset event: set() leaves one signal behind (a second set() before any wait adds
// nothing), and one wait() consumes it. One signal releases exactly one waiter.
#include <condition_variable>
#include <mutex>

class AutoEvent {
  public:
    void set();
    void wait();
    // Waits at most ms milliseconds; true if a signal was consumed.
    bool waitfor(unsigned ms);

  private:
    std::mutex m_;
    std::condition_variable cv_;
    bool signalled_ = false;
};
