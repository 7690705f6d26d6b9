#include "platform/event.h"

#include <chrono>

void AutoEvent::set() {
    // Notify under the lock: a released waiter may destroy the event as soon as it returns.
    std::lock_guard<std::mutex> g(m_);
    signalled_ = true;
    cv_.notify_one();
}

void AutoEvent::wait() {
    std::unique_lock<std::mutex> g(m_);
    cv_.wait(g, [this] { return signalled_; });
    signalled_ = false;
}

bool AutoEvent::waitfor(unsigned ms) {
    std::unique_lock<std::mutex> g(m_);
    if (!cv_.wait_for(g, std::chrono::milliseconds(ms), [this] { return signalled_; }))
        return false;
    signalled_ = false;
    return true;
}
