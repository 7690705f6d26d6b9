#pragma once
// The start-up check of the processor: the programs are built for AVX2, and without it the
// first vector instruction would end them with "illegal instruction" and no word of why.

// Ends the process (code 1) with a clear message, on standard error and in "Dispbug.txt",
// unless has_avx2. Runs, for the real processor, before every other initialiser of a program
// that links kelmo_cpucheck.
void cpucheck(bool has_avx2);
