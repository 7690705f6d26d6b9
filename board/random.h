#pragma once
// The one process-wide pseudo-random source: MT19937 exactly as its reference
// implementation (seeding, twist, tempering). Draws from all threads are serialised.
#include <cstdint>

// Seeds the generator with s (the reference init_genrand).
void seedrand(uint32_t s);
// The next 32-bit output; seeds with 5489 first if never seeded.
uint32_t genrand();
