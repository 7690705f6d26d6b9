#pragma once
// The one process-wide pseudo-random source: MT19937 exactly as its reference
// implementation (seeding, twist, tempering). Draws from all threads are serialised.
#include <cstddef>
#include <cstdint>

// Seeds the generator with s (the reference init_genrand).
void seedrand(uint32_t s);
// The next 32-bit output; seeds with 5489 first if never seeded.
uint32_t genrand();
// The next n outputs in one hold of the lock: the numbers n calls of genrand would give, for
// loops that draw many at once.
void genrandfill(uint32_t* out, size_t n);
