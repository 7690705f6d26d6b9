#pragma once
// One search: its tables (node table, book, key tables), its root, its playout limit and
// counters, and its four workers. Each object searches on its own: two of them (a review
// beside a game, two networks in one process) can search different positions at once, sharing
// only the networks, whose evaluations take turns. The process's default search is
// search/driver.h's.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

#include "board/board.h"
#include "platform/event.h"
#include "search/root.h"
#include "search/tree.h"

constexpr int MC_THREADS = 4;
// A search on time ends early once its tree holds this much memory: the time asked for may be
// long, and memory, unlike time, is not given back until the next search.
constexpr int64_t MC_TIMED_TREE_BYTES = int64_t{1} << 30;

// What a search of playouts found (a book move has no summary).
struct SearchSummary {
    int moveno;   // the root's move number
    int turn;     // the root's side to move
    int playouts; // playouts completed
    double value; // the chosen move's value; PROVEN_WIN / PROVEN_LOSS when proven
    int ms;       // the search's time
    int depth;    // the deepest playout
    int kbytes;   // tree memory charged
    int blocks;   // tree blocks charged
    int decided;  // proven results met
};

// How a search tells what it does: started when it begins (before the book is asked),
// finished with the summary after a search of playouts. Either may be empty. Called on the
// searching thread, under the search's lock.
struct SearchReporter {
    std::function<void()> started;
    std::function<void(const SearchSummary&)> finished;
};

class Search {
  public:
    // Empty tables, zero key tables, no workers yet.
    Search();
    // Waits for a running search, then ends and joins the workers and frees the tables.
    ~Search();
    Search(const Search&) = delete;
    Search& operator=(const Search&) = delete;

    // The set-up, once, after both networks are loaded: fills the key tables from the random
    // source (2600 draws) and starts the four workers.
    void start();

    // The move for root.board with root.turn to move: a book move (unless book is false), or
    // the result of a search of limitsetting playouts from that root (of timesetting_ms when
    // that is set). 0 when the side to move has no move. One search of this object at a time:
    // another caller waits.
    Pos search(const SearchRoot& root, bool book = true);
    // The book step alone: a move drawn from a book record of (b, k) (under the four
    // symmetries of the start position), or 0.
    Pos bookmove(const Board& b, int k) const;
    // True while this object searches.
    bool searching() const { return searching_.load(); }
    // Runs fn on this thread while no other thread can start a search of this object: fn may
    // search itself, and the tables stay as fn leaves them. Returns false at once, without
    // running fn, while another thread searches.
    bool exclusive(const std::function<void()>& fn);
    // Installs the reporter (an empty one reports nothing), once no search runs.
    void setreporter(SearchReporter r);

    // One playout from b (changed in place) with k to move at depth below the root; prevpass
    // when the move that led here was a pass. Returns k's value (search/playout.h).
    double playout(Board& b, int k, int depth, bool prevpass);

    // Playouts per search: 500 unless set (kelmo-gtp --playouts, the window's level; tests
    // lower it). Changed while no search runs.
    int limitsetting = 500;
    // The time a search may take, in milliseconds from the call, instead of a playout count;
    // 0: playouts only. The workers look at the clock between playouts, so a search ends at
    // most one playout's worth after its time, or sooner when its root is proven or its tree
    // reaches MC_TIMED_TREE_BYTES. Changed while no search runs.
    int timesetting_ms = 0;
    // The tables. A search empties the node table first and leaves its tree there until the
    // next one; the book changes only by a load (search/hashfile.h) or by hand.
    SearchTree tree;
    // The root of the running or latest search. Written by search() while the workers wait.
    SearchRoot root{};
    // The running or latest search's counters. Set by search() while the workers wait.
    std::atomic<int> count{0};     // playouts completed (under the tree's lock)
    std::atomic<int> limit{0};     // playouts asked for (0 in a search on time)
    std::atomic<int> timelimit{0}; // milliseconds asked for (0 in a search of playouts)
    std::atomic<int> finished{0};  // workers done (under the tree's lock)
    std::atomic<int> expand{0};    // a move is descended into once its count exceeds this
    std::atomic<int> endcount{0};  // decided results returned
    std::atomic<int> maxdepth{0};  // deepest recursion level reached

  private:
    void worker(int n);
    // True once the running search has what it was asked for: its playouts, or, on time, its
    // time, a proven root or its tree's memory. Read by the workers after each playout.
    bool enough() const;
    void notedepth(int depth);
    double decided(const Board& b, int k);

    // One search at a time. Recursive so that a command holding it through exclusive can
    // search itself while no other thread can start one.
    std::recursive_mutex searchlock;
    std::atomic<bool> searching_{false};
    SearchReporter reporter; // changed and called under searchlock

    // One start event per worker, set by search(); done is set by the last worker to finish.
    // Events keep a signal set before anybody waits, so a worker started late misses none.
    AutoEvent wake[MC_THREADS];
    AutoEvent done;
    std::thread workers[MC_THREADS];
    std::atomic<bool> quit{false}; // set by the destructor before it wakes the workers
    // A search on time: when it ends, and whether a playout found the root proven. Set by
    // search() while the workers wait; rootproven is raised by the workers.
    std::chrono::steady_clock::time_point deadline{};
    std::atomic<bool> rootproven{false};
    bool started = false;
};
