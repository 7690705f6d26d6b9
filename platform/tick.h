#pragma once
#include <cstdint>

// Milliseconds of a monotonic clock as an unsigned 32-bit count that wraps (about every
// 49.7 days); differences of two readings are exact across one wrap.
uint32_t tickcount();

// Pauses the calling thread for ms milliseconds.
void sleepms(uint32_t ms);
