// Arbitrary bytes as a hash file, loaded as the book, then one short search: the loader must
// end in one of its log lines, and whatever key tables and records it took, the search must
// end with a legal move (or none) without touching memory it does not own.
#include <cstdlib>

#include "board/rules.h"
#include "fuzzfile.h"
#include "nn/weights.h"
#include "search/driver.h"
#include "search/hashfile.h"
#include "search/tree.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = [] {
        progdir = exedir();
        MCinit();
        MClimitsetting = 3;
        return true;
    }();
    (void)ready;
    FuzzFile file(data, size);
    hashload(file.path());
    // A position past the opening, so that the book step and the expansion both run.
    Board b;
    startposition(b);
    putstone(b, BLACK, 31);
    putstone(b, WHITE, 30);
    const Pos m = MCsearch(SearchRoot{b, BLACK, 3});
    if (m != 0 && (!isplaying(m) || !canput(b, BLACK, m))) std::abort();
    bookclear();
    MCclear();
    return 0;
}
