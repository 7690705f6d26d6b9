// Arbitrary bytes as a hash file, loaded as the book, then the book step on the first three
// moves' positions and a short search from the third: the loader must end in one of its log
// lines, and whatever key tables and records it took, the book step must stay inside its
// records and the search must end with a legal move (or none) without touching memory it does
// not own. The networks are stand-ins (cheapnets.cpp): the file reaches the search through its
// keys and the book, not through the networks' numbers.
#include <cstdlib>

#include "board/rules.h"
#include "engine.h"
#include "fuzzfile.h"
#include "search/driver.h"
#include "search/hashfile.h"

namespace {

// Each playout ends in a rollout, the most of an input's time; a few are enough for the tree
// under the file's key tables.
constexpr int PLAYOUTS = 4;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzengine(PLAYOUTS);
    fuzzreset();
    FuzzFile file(data, size);
    hashload(file.path());
    // The book step draws any square a record names; the search plays it only where legal.
    Board b;
    startposition(b);
    (void)bookmove(b, BLACK);
    putstone(b, BLACK, 31);
    (void)bookmove(b, WHITE);
    putstone(b, WHITE, 30);
    const Pos m = MCsearch(SearchRoot{b, BLACK, 3});
    if (m != 0 && (!isplaying(m) || !canput(b, BLACK, m))) std::abort();
    return 0;
}
