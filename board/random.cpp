/*
 * Holds one generator state, the words in mt and the read index mti, guarded by randlock.
 * Functions named "locked" and twist expect the caller to hold it; temper touches only its
 * argument, so genrand runs it after release.
 */
#include "board/random.h"

#include <mutex>

namespace {

constexpr int N = 624;
constexpr int M = 397;
constexpr uint32_t MATRIX_A = 0x9908b0dfu;
constexpr uint32_t UPPER_MASK = 0x80000000u;
constexpr uint32_t LOWER_MASK = 0x7fffffffu;

uint32_t mt[N];
int mti = N + 1; // N + 1: never seeded
std::mutex randlock;

void seedlocked(uint32_t s) {
    mt[0] = s;
    for (int i = 1; i < N; ++i) mt[i] = 1812433253u * (mt[i - 1] ^ (mt[i - 1] >> 30)) + i;
    mti = N;
}

// Regenerates all words in increasing order, so words 227..623 use the new words 0..396.
void twist() {
    // The last word wraps round: i = 623 takes its low bits from the new mt[0] and mixes in the
    // new mt[396], as (623 + 397) % 624 = 396.
    for (int i = 0; i < N; ++i) {
        uint32_t y = (mt[i] & UPPER_MASK) | (mt[(i + 1) % N] & LOWER_MASK);
        mt[i] = mt[(i + M) % N] ^ (y >> 1) ^ ((y & 1u) ? MATRIX_A : 0u);
    }
    mti = 0;
}

} // namespace

void seedrand(uint32_t s) {
    std::lock_guard<std::mutex> g(randlock);
    seedlocked(s);
}

namespace {

uint32_t nextlocked() {
    if (mti >= N) {
        // Seeding leaves mti at N, so the twist must still follow before a word is read.
        if (mti == N + 1) seedlocked(5489u);
        twist();
    }
    return mt[mti++];
}

uint32_t temper(uint32_t y) {
    y ^= y >> 11;
    y ^= (y << 7) & 0x9d2c5680u;
    y ^= (y << 15) & 0xefc60000u;
    y ^= y >> 18;
    return y;
}

} // namespace

uint32_t genrand() {
    uint32_t y;
    {
        std::lock_guard<std::mutex> g(randlock);
        y = nextlocked();
    }
    return temper(y);
}

void genrandfill(uint32_t* out, size_t n) {
    std::lock_guard<std::mutex> g(randlock);
    for (size_t i = 0; i < n; ++i) out[i] = temper(nextlocked());
}
