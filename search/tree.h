#pragma once
// The search tree: nodes keyed by position in a chained hash table (MChash), the book table
// read from hash files (bookhash), the position keys, and the lock that guards them.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "board/board.h"

// A move proven won or lost for the side that plays it: its count becomes PROVEN_COUNT (so
// that selection skips it) and its value PROVEN_WIN or PROVEN_LOSS, for good.
constexpr int PROVEN_COUNT = -100;
constexpr float PROVEN_WIN = 10.0f;
constexpr float PROVEN_LOSS = -10.0f;

// Who writes what: a node and its moves are created and expanded in one hold of MClock
// (MClookup, which every thread also holds to find a node), and freed only by MCclear while no
// search runs. The fields marked "read without MClock" are read by the playouts with relaxed
// atomic loads (rd) while other workers update them with relaxed stores (wr) under MClock.
struct MCchild {
    // Sum of backed-up values, from the mover's side. Under MClock only.
    double total;
    // total / count; 0.5 when new; PROVEN_WIN or PROVEN_LOSS once proven. Backup under
    // MClock, read without it.
    float value;
    // Visits; PROVEN_COUNT once proven. Backup under MClock, read without it.
    int count;
    // The move. Set at expansion.
    int pos;
    // Black's winning chance after the move, from the value network. Written without MClock
    // by the one playout that claims the evaluation; read only once evaluated is EVALUATED.
    float nnvalue;
    // UNEVALUATED, EVALUATING (claimed, with a compare-exchange, by the playout that runs the
    // network) or EVALUATED (a release store after nnvalue; acquire loads before reading it).
    uint8_t evaluated;
};

constexpr uint8_t UNEVALUATED = 0, EVALUATED = 1, EVALUATING = 2;

struct MCnode {
    uint64_t key;
    // Chain link. Set under MClock when the next node of the bucket is linked.
    MCnode* next;
    // Set at expansion; 0 for a position without a move.
    int nchildren;
    // Playouts through the node. Backup under MClock, read without it.
    int visits;
    // Policy probability by Pos of each legal move, 0 elsewhere. Set at expansion.
    float prior[81];
    // nchildren moves in prior order. Set at expansion.
    MCchild* children;
};

// One record of bookhash: byte for byte one record of a hash file.
struct bookchild {
    double total;
    float value;
    int32_t count;
    int32_t reserved;
    int32_t pos;
};
struct bookrec {
    uint64_t key;
    uint64_t link; // 0 in a file; the chain link in the table
    int32_t nchildren;
    int32_t visits;
    bookchild child[64];
};
static_assert(sizeof(bookchild) == 24 && sizeof(bookrec) == 1560);

constexpr uint64_t MC_BUCKETS = 10000123;

extern uint64_t keyBlack[100];
extern uint64_t keyWhite[100];
extern MCnode** MChash;
extern bookrec** bookhash;
// Memory shown to the user: bytes and blocks charged (display values only).
extern std::atomic<int64_t> getblksize;
extern std::atomic<int32_t> blkcount;
// Guards the tree: chains, node creation with its expansion, counters and backups.
extern std::mutex MClock;

// The position key: the side to move's entry at index 0 plus each disc's entry, wrapping.
uint64_t MChashkey(const Board& b, int k);
// Fills both key tables from the random source (2600 draws).
void MCfillkeys();
// The link that holds the node of (b, k), created and expanded when absent.
MCnode** MClookup(const Board& b, int k, int depth);
// Plain chain walks, no lock: the record with that key, or nullptr.
MCnode* MCfind(MCnode** table, uint64_t key);
bookrec* MCfind(bookrec** table, uint64_t key);
// Links a book record at the end of its chain and charges it.
void booklink(bookrec* rec);
// Empty one table; both reset the counters.
void MCclear();
void bookclear();

// The number of records in bookhash.
size_t booksize();
// Every node of MChash in creation order (chain order within a bucket).
const std::vector<MCnode*>& MCnodes();

// Fields the playouts read without MClock while others update them under it.
template <class T> inline T rd(const T& x) {
    return std::atomic_ref<T>(const_cast<T&>(x)).load(std::memory_order_relaxed);
}
template <class T> inline void wr(T& x, T v) {
    std::atomic_ref<T>(x).store(v, std::memory_order_relaxed);
}
