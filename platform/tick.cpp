/*
 * Reads the steady clock in milliseconds and sleeps.
 */
#include "platform/tick.h"

#include <chrono>
#include <thread>

uint32_t tickcount() {
    auto since = std::chrono::steady_clock::now().time_since_epoch();
    // Unsigned subtraction survives the wrap: 5 minus 4294967290 gives 11.
    return static_cast<uint32_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

void sleepms(uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
