// Built without AVX (see platform/CMakeLists.txt): this must run on any x86-64 processor.
#include "platform/cpucheck.h"

#include <unistd.h>

#include <cstdio>

void cpucheck(bool has_avx2) {
    if (has_avx2) return;
    const char* msg = "This processor lacks AVX2, which the program needs.";
    if (FILE* f = std::fopen("Dispbug.txt", "a")) {
        std::fprintf(f, "%s\n", msg);
        std::fclose(f);
    }
    std::fprintf(stderr, "%s\n", msg);
    std::fflush(nullptr);
    _exit(1);
}

namespace {

// Before the C++ initialisers (priority 101 comes first), which are built for AVX2.
__attribute__((constructor(101))) void checkprocessor() {
    __builtin_cpu_init();
    cpucheck(__builtin_cpu_supports("avx2"));
}

} // namespace
