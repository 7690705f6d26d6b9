// The process's default search and the MC names over it: the programs' one search, under the
// names the engine has always had.
#include "nn/weights.h"
#include "search/driver.h"
#include "search/playout.h"
#include "search/workers.h"

Search& defaultsearch() {
    // The first call builds it, once even if threads race. The references below depend on that,
    // since their initialisers may call this before main.
    static Search& s = *new Search; // never destroyed: its workers run until the process ends
    return s;
}

void MCinit() {
    NNinit_6026_cpu();
    NNinit_6201C_cpu();
    // Comes after both networks are set up and must precede any MCsearch that goes past the book:
    // Search::search asserts that the workers were started.
    defaultsearch().start();
}

Pos MCsearch(const SearchRoot& root, bool book) { return defaultsearch().search(root, book); }
Pos bookmove(const Board& b, int k) { return defaultsearch().bookmove(b, k); }
bool MCsearching() { return defaultsearch().searching(); }
// False, with fn not run, while another thread holds the search lock; the lock is recursive, so
// its holder gets through.
bool MCexclusive(const std::function<void()>& fn) { return defaultsearch().exclusive(fn); }
void setsearchreporter(SearchReporter r) { defaultsearch().setreporter(std::move(r)); }
int& MClimitsetting = defaultsearch().limitsetting;
// Above 0 it overrides MClimitsetting: search() then sets limit to 0 and a deadline this many
// milliseconds after the call.
int& MCtimesetting = defaultsearch().timesetting_ms;

SearchRoot& MCroot = defaultsearch().root;
std::atomic<int>& MCcount = defaultsearch().count;
std::atomic<int>& MClimit = defaultsearch().limit;
std::atomic<int>& MCfinished = defaultsearch().finished;
std::atomic<int>& MCexpand = defaultsearch().expand;
std::atomic<int>& endcount = defaultsearch().endcount;
std::atomic<int>& maxdepth = defaultsearch().maxdepth;
double MCplayout(Board& b, int k, int depth, bool prevpass) {
    return defaultsearch().playout(b, k, depth, prevpass);
}

uint64_t (&keyBlack)[100] = defaultsearch().tree.keyBlack;
uint64_t (&keyWhite)[100] = defaultsearch().tree.keyWhite;
// The table's address is taken once here, so it holds only while the tree keeps that table in
// place.
MCnode** const MChash = defaultsearch().tree.hash;
bookrec** const bookhash = defaultsearch().tree.book;
std::atomic<int64_t>& getblksize = defaultsearch().tree.getblksize;
std::atomic<int32_t>& blkcount = defaultsearch().tree.blkcount;
std::mutex& MClock = defaultsearch().tree.lock;
uint64_t MChashkey(const Board& b, int k) { return defaultsearch().tree.key(b, k); }
void MCfillkeys() { defaultsearch().tree.fillkeys(); }
MCnode** MClookup(const Board& b, int k, int depth) {
    Search& s = defaultsearch();
    // Passes the same root.moveno as Search::playout, so depth is counted from root as last set.
    return s.tree.lookup(b, k, depth, s.root.moveno);
}
void booklink(bookrec* rec) { defaultsearch().tree.booklink(rec); }
void MCclear() { defaultsearch().tree.clear(); }
void bookclear() { defaultsearch().tree.bookclear(); }
size_t booksize() { return defaultsearch().tree.booksize(); }
const std::vector<MCnode*>& MCnodes() { return defaultsearch().tree.nodes(); }
