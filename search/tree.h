#pragma once
// The search tree: nodes keyed by position in a chained hash table (the node table, MChash),
// the book table read from hash files (bookhash), the position keys both are keyed by, and the
// lock that guards the tree. One SearchTree belongs to each search (search/search.h); the MC
// names at the end are those of the process's default search.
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

// Who writes what: a node and its moves are created and expanded in one hold of the tree's
// lock (lookup, which every thread also holds to find a node), and freed only by clear while no
// search runs. The fields marked "read without the lock" are read by the playouts with relaxed
// atomic loads (rd) while other workers update them with relaxed stores (wr) under the lock.
struct MCchild {
    // Sum of backed-up values, from the mover's side. Under the lock only.
    double total;
    // total / count; 0.5 when new; PROVEN_WIN or PROVEN_LOSS once proven. Backup under the
    // lock, read without it.
    float value;
    // Visits; PROVEN_COUNT once proven. Backup under the lock, read without it.
    int count;
    // The move. Set at expansion.
    int pos;
    // Black's winning chance after the move, from the value network. Written without the lock
    // by the one playout that claims the evaluation; read only once evaluated is EVALUATED.
    float nnvalue;
    // UNEVALUATED, EVALUATING (claimed, with a compare-exchange, by the playout that runs the
    // network) or EVALUATED (a release store after nnvalue; acquire loads before reading it).
    uint8_t evaluated;
};

constexpr uint8_t UNEVALUATED = 0, EVALUATED = 1, EVALUATING = 2;

struct MCnode {
    uint64_t key;
    // Chain link. Set under the lock when the next node of the bucket is linked.
    MCnode* next;
    // Set at expansion (0..64); 0 for a position without a move.
    int nchildren;
    // Playouts backed up through the node. Backup under the lock, read without it. Always
    // uncounted plus the counts of the moves not proven.
    int visits;
    // The playouts of visits that no open move's count holds: those through a move proven
    // since (the proof replaces its count) and those of a pass. Backup, under the lock.
    int uncounted;
    // Policy probability by Pos of each legal move, 0 elsewhere. Set at expansion.
    float prior[81];
    // nchildren moves in prior order. Set at expansion.
    MCchild* children;
};

// One record of a book table: byte for byte one record of a hash file.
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

// Plain chain walks of a table, no lock: the record with that key, or nullptr.
MCnode* MCfind(MCnode* const* table, uint64_t key);
bookrec* MCfind(bookrec* const* table, uint64_t key);

class SearchTree {
  public:
    // Both tables empty (their bucket arrays mapped), the key tables zero.
    SearchTree();
    // Frees every node and book record and unmaps both bucket arrays.
    ~SearchTree();
    SearchTree(const SearchTree&) = delete;
    SearchTree& operator=(const SearchTree&) = delete;

    // The position key: the side to move's entry at index 0 plus each disc's entry, wrapping.
    uint64_t key(const Board& b, int k) const;
    // Fills both key tables from the random source (2600 draws).
    void fillkeys();
    // The link that holds the node of (b, k), created and expanded when absent; depth is the
    // playout's level (0 at the root) and moveno the root's move number (the opening rule).
    MCnode** lookup(const Board& b, int k, int depth, int moveno);
    // The node of (b, k), or nullptr: a chain walk, for a table no search is changing.
    const MCnode* find(const Board& b, int k) const { return MCfind(hash, key(b, k)); }
    // Links a book record at the end of its chain and charges it.
    void booklink(bookrec* rec);
    // Empty one table; both reset the counters.
    void clear();
    void bookclear();
    // The number of records in the book.
    size_t booksize() const { return booklist.size(); }
    // Every node of the node table in creation order (chain order within a bucket).
    const std::vector<MCnode*>& nodes() const { return nodelist; }

    // The key tables (index 0: the side to move; a playing square: a disc there). A hash file
    // holds them with its records; the loader replaces them, while no search runs.
    uint64_t keyBlack[100] = {};
    uint64_t keyWhite[100] = {};
    // The bucket heads of the node table and of the book, for the life of the tree.
    MCnode** const hash;
    bookrec** const book;
    // Memory shown to the user: bytes and blocks charged (display values only).
    std::atomic<int64_t> getblksize{0};
    std::atomic<int32_t> blkcount{0};
    // Guards the node table: chains, node creation with its expansion, counters and backups.
    std::mutex lock;

  private:
    // Expands the node just linked (MCgetblk); the lock is held.
    void getblk(const Board& b, int k, int depth, int moveno, MCnode* node);
    void charge(int64_t bytes);

    // The records of each table, so that emptying touches only the buckets in use.
    std::vector<MCnode*> nodelist;
    std::vector<bookrec*> booklist;
};

// The default search's tables and operations (search/driver.h).
extern uint64_t (&keyBlack)[100];
extern uint64_t (&keyWhite)[100];
extern MCnode** const MChash;
extern bookrec** const bookhash;
extern std::atomic<int64_t>& getblksize;
extern std::atomic<int32_t>& blkcount;
extern std::mutex& MClock;
uint64_t MChashkey(const Board& b, int k);
void MCfillkeys();
// With the default search's root move number (MCroot.moveno) for the opening rule.
MCnode** MClookup(const Board& b, int k, int depth);
void booklink(bookrec* rec);
void MCclear();
void bookclear();
size_t booksize();
const std::vector<MCnode*>& MCnodes();

// Fields the playouts read without the lock while others update them under it.
template <class T> inline T rd(const T& x) {
    return std::atomic_ref<T>(const_cast<T&>(x)).load(std::memory_order_relaxed);
}
template <class T> inline void wr(T& x, T v) {
    std::atomic_ref<T>(x).store(v, std::memory_order_relaxed);
}
