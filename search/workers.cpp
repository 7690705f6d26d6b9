#include "search/workers.h"

#include <cassert>
#include <cmath>
#include <mutex>

#include "search/playout.h"

Search::Search() = default;

Search::~Search() {
    // A search still running on another thread ends first; none can start after this.
    std::lock_guard<std::recursive_mutex> one(searchlock);
    quit = true;
    for (int i = 0; i < MC_THREADS; ++i) wake[i].set();
    for (std::thread& t : workers)
        if (t.joinable()) t.join();
}

void Search::start() {
    std::lock_guard<std::recursive_mutex> one(searchlock);
    assert(!started);
    if (started) return; // a second set-up would start four more workers over the running ones
    tree.fillkeys();
    for (int i = 0; i < MC_THREADS; ++i) workers[i] = std::thread([this, i] { worker(i); });
    started = true;
}

bool Search::enough() const {
    if (timelimit == 0) return count >= limit;
    return rootproven.load(std::memory_order_relaxed) ||
           std::chrono::steady_clock::now() >= deadline ||
           tree.getblksize.load(std::memory_order_relaxed) >= MC_TIMED_TREE_BYTES;
}

void Search::worker(int n) {
    assert(n >= 0 && n < MC_THREADS);
    for (;;) {
        wake[n].wait();
        if (quit) return;
        // The root stays as search() set it until the last worker is done.
        do {
            Board copy = root.board;
            const double v = playout(copy, root.turn, 0, false);
            // Only a proven root returns a result beyond any chance from the root.
            if (std::abs(v) > PLAYOUT_PROVEN) rootproven.store(true, std::memory_order_relaxed);
            std::lock_guard<std::mutex> g(tree.lock);
            ++count;
        } while (!enough());
        std::lock_guard<std::mutex> g(tree.lock);
        const int done_now = ++finished;
        assert(done_now <= MC_THREADS);
        if (done_now == MC_THREADS) done.set();
    }
}
