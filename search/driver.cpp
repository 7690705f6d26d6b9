#include "search/driver.h"

#include <cassert>
#include <chrono>
#include <mutex>

#include "board/random.h"
#include "board/rules.h"
#include "platform/tick.h"
#include "report/report.h"

namespace {

// The symmetries that keep the start position; each is its own inverse.
Pos transform(int s, int row, int col) {
    switch (s) {
    case 1:
        return posof(col, row);
    case 2:
        return posof(9 - col, 9 - row);
    case 3:
        return posof(9 - row, 9 - col);
    default:
        return posof(row, col);
    }
}

// The root's move after the workers are done: a proven win if there is one, else the most
// visited move (the first of equals), else the first; 0 without a move.
Pos choosemove(const MCnode& root, double& shown) {
    assert(root.nchildren >= 0 && root.nchildren <= 64);
    int chosen = -1;
    int bestcount = -1;
    shown = PROVEN_LOSS;
    for (int i = 0; i < root.nchildren; ++i) {
        const MCchild& c = root.children[i];
        if (c.count < 0 && c.value > 0) {
            shown = PROVEN_WIN;
            return c.pos;
        }
        if (c.count > bestcount) {
            bestcount = c.count;
            chosen = i;
            shown = c.value;
        }
    }
    if (root.nchildren == 0) return 0;
    if (chosen == -1) chosen = 0;
    assert(chosen < root.nchildren);
    return root.children[chosen].pos;
}

} // namespace

bool Search::exclusive(const std::function<void()>& fn) {
    std::unique_lock<std::recursive_mutex> one(searchlock, std::try_to_lock);
    if (!one.owns_lock()) return false;
    fn();
    return true;
}

void Search::setreporter(SearchReporter r) {
    std::lock_guard<std::recursive_mutex> one(searchlock);
    reporter = std::move(r);
}

Pos Search::bookmove(const Board& b, int k) const {
    const bookrec* best = nullptr;
    int bests = 0;
    for (int s = 0; s < 4; ++s) {
        Board t = b;
        for (int row = 1; row <= 8; ++row)
            for (int col = 1; col <= 8; ++col) t[transform(s, row, col)] = b[posof(row, col)];
        const bookrec* r = MCfind(tree.book, tree.key(t, k));
        if (r && r->visits >= 10000 && (!best || r->visits > best->visits)) {
            best = r;
            bests = s;
        }
    }
    if (!best) return 0;
    // The loader keeps nchildren within 0..64.
    assert(best->nchildren >= 0 && best->nchildren <= 64);
    int64_t sum = 0;
    for (int i = 0; i < best->nchildren; ++i) sum += best->child[i].count;
    if (sum == 0) return 0;
    const int64_t x = static_cast<int64_t>(genrand() >> 1) % sum;
    Pos m = best->child[0].pos;
    int64_t run = 0;
    for (int i = 0; i < best->nchildren; ++i) {
        run += best->child[i].count;
        if (run > x) {
            m = best->child[i].pos;
            break;
        }
    }
    const int row = m / 9, col = m % 9;
    if (row >= 0 && row <= 8 && col >= 0 && col <= 8) return transform(bests, row, col);
    return m;
}

Pos Search::search(const SearchRoot& from, bool book) {
    std::lock_guard<std::recursive_mutex> one(searchlock);
    // A time counts from the call: emptying the table is part of it.
    const auto called = std::chrono::steady_clock::now();
    assert(started); // without workers nobody would wake this thread
    assert(from.turn == BLACK || from.turn == WHITE);
    searching_ = true;
    if (reporter.started) reporter.started();
    const int k = from.turn;
    const Pos m = book ? bookmove(from.board, k) : 0;
    // A book move is played only if it is a legal square here (a stale or foreign record is not).
    if (m != 0 && m >= 0 && m < 100 && isplaying(m) && canput(from.board, k, m)) {
        searching_ = false;
        return m;
    }
    endcount = 0;
    tree.clear();
    const uint32_t t0 = tickcount();
    root = from; // the workers wait: nobody reads it now
    expand = 8;
    maxdepth = 0;
    assert(timesetting_ms >= 0);
    timelimit = timesetting_ms;
    limit = timesetting_ms > 0 ? 0 : limitsetting;
    deadline = called + std::chrono::milliseconds(timesetting_ms);
    rootproven = false;
    count = 0;
    finished = 0;
    for (int i = 0; i < MC_THREADS; ++i) wake[i].set();
    done.wait();
    assert(count >= limit && count >= MC_THREADS && finished == MC_THREADS);

    const MCnode* top = tree.find(from.board, k);
    if (!top) fatalerror("MCgametop error *hashpt==0");
    double shown;
    const Pos result = choosemove(*top, shown);
    if (reporter.finished)
        reporter.finished(SearchSummary{from.moveno, k, count.load(), shown,
                                        static_cast<int>(tickcount() - t0), maxdepth.load(),
                                        static_cast<int>(tree.getblksize / 1024),
                                        tree.blkcount.load(), endcount.load()});
    searching_ = false;
    return result;
}
