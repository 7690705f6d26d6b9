#include "search/playout.h"

#include <cmath>
#include <mutex>

#include "board/random.h"
#include "board/rules.h"
#include "nn/value.h"
#include "platform/thread.h"
#include "search/tree.h"

std::atomic<int> MCcount{0};
std::atomic<int> MClimit{0};
std::atomic<int> MCexpand{0};
std::atomic<int> endcount{0};
std::atomic<int> maxdepth{0};
std::atomic<int> MCfinished{0};
AutoEvent* MCstart[MC_THREADS];
AutoEvent* MCdone;

// clang-format off
const int rolloutWeight[81] = {
    0,    0,    0,    0,    0,    0,    0,    0,    0,
    0, 1000, -125,   30,    0,    0,   30, -125, 1000,
    0, -125, -250,  -10,  -10,  -10,  -10, -250, -125,
    0,   30,  -10,  -10,  -10,  -10,  -10,  -10,   30,
    0,    0,  -10,  -10,  -10,  -10,  -10,  -10,    0,
    0,    0,  -10,  -10,  -10,  -10,  -10,  -10,    0,
    0,   30,  -10,  -10,  -10,  -10,  -10,  -10,   30,
    0, -125, -250,  -10,  -10,  -10,  -10, -250, -125,
    0, 1000, -125,   30,    0,    0,   30, -125, 1000,
};
// clang-format on

namespace {

int workerno = 0;
AutoEvent* workersready;

void notedepth(int depth) {
    int seen = maxdepth.load(std::memory_order_relaxed);
    while (depth > seen &&
           !maxdepth.compare_exchange_weak(seen, depth, std::memory_order_relaxed)) {
    }
}

// Black's weighted squares minus White's.
int weighted(const Board& b) {
    int s = 0;
    for (Pos p = FIRSTSQ; p <= LASTSQ; ++p) {
        if (b[p] == BLACK)
            s += rolloutWeight[p];
        else if (b[p] == WHITE)
            s -= rolloutWeight[p];
    }
    return s;
}

double decided(const Board& b, int k) {
    const int d = discdiff(b);
    if (d == 0) return 0.5;
    endcount.fetch_add(1, std::memory_order_relaxed);
    return (k == BLACK ? d > 0 : d < 0) ? 10.0 : -10.0;
}

void MCworker() {
    int n;
    {
        std::lock_guard<std::mutex> g(MClock);
        n = workerno++;
        MCstart[n] = new AutoEvent;
    }
    workersready->set();
    for (;;) {
        MCstart[n]->wait();
        do {
            Board copy = board;
            MCplayout(copy, turn, 0, false);
            std::lock_guard<std::mutex> g(MClock);
            ++MCcount;
        } while (MCcount < MClimit);
        std::lock_guard<std::mutex> g(MClock);
        if (++MCfinished == MC_THREADS) MCdone->set();
    }
}

} // namespace

double MCplayout(Board& b, int k, int depth, bool prevpass) {
    notedepth(depth);
    const int opp = macroinv(k);
    MCnode* node = *MClookup(b, k, depth);

    // Selection by PUCT over the node's moves, in prior order; ties keep the earlier move.
    const int n = node->nchildren;
    const double root = std::sqrt(static_cast<double>(rd(node->visits)));
    MCchild* best = nullptr;
    double bestscore = -10000.0;
    for (int i = 0; i < n; ++i) {
        MCchild& c = node->children[i];
        const int count = rd(c.count);
        const float value = rd(c.value);
        if (count < 0) {
            if (value > 0) { // the mover has a proven winning move
                endcount.fetch_add(1, std::memory_order_relaxed);
                return 10.0;
            }
            continue;
        }
        const double score = root * node->prior[c.pos] / (count + 1) + value;
        if (score > bestscore) {
            best = &c;
            bestscore = score;
        }
    }
    bool pass = false;
    if (!best) {
        if (n > 0) { // every move is a proven loss
            endcount.fetch_add(1, std::memory_order_relaxed);
            return -10.0;
        }
        pass = true;
    } else {
        putstone(b, k, best->pos);
        if (moveno >= 8 &&
            !std::atomic_ref<uint8_t>(best->evaluated).load(std::memory_order_acquire)) {
            wr(best->nnvalue, NNvalue(b, opp));
            std::atomic_ref<uint8_t>(best->evaluated).store(1, std::memory_order_release);
        }
    }
    if (pass && prevpass) return decided(b, k);

    double v;
    if (pass || rd(best->count) >= MCexpand + 1)
        v = 1.0 - MCplayout(b, opp, depth + 1, pass);
    else if (std::atomic_ref<uint8_t>(best->evaluated).load(std::memory_order_acquire))
        v = k == BLACK ? rd(best->nnvalue) : 1.0 - rd(best->nnvalue);
    else
        v = 1.0 - MCrollout(b, opp);

    std::lock_guard<std::mutex> g(MClock);
    wr(node->visits, node->visits + 1);
    if (best && v > 5.0) {
        wr(best->count, -100);
        wr(best->value, 10.0f);
        return 1.0;
    }
    if (best && v < -5.0) {
        wr(best->count, -100);
        wr(best->value, -10.0f);
        return 0.0;
    }
    if (best && best->count >= 0) {
        wr(best->count, best->count + 1);
        best->total += v;
        wr(best->value, static_cast<float>(best->total / best->count));
    }
    return v;
}

double MCrollout(Board& b, int a) {
    int side = a, passes = 0;
    while (passes < 2) {
        const Pos m = MCrolloutMove(b, side);
        if (m) {
            putstone(b, side, m);
            passes = 0;
        } else {
            ++passes;
        }
        side = macroinv(side);
    }
    const int d = discdiff(b);
    if (d == 0) return 0.5;
    return (a == BLACK && d > 0) || (a == WHITE && d < 0) ? 1.0 : 0.0;
}

Pos MCrolloutMove(const Board& b, int k) {
    Pos moves[64];
    int score[64];
    int n = 0;
    for (Pos p = FIRSTSQ; p <= LASTSQ; ++p) {
        if (!canput(b, k, p)) continue;
        Board c = b;
        putstone(c, k, p);
        const int s = weighted(c);
        // Insertion by score, highest first; equal scores keep scan order.
        int j = n++;
        for (; j > 0 && score[j - 1] < (k == BLACK ? s : -s); --j) {
            moves[j] = moves[j - 1];
            score[j] = score[j - 1];
        }
        moves[j] = p;
        score[j] = k == BLACK ? s : -s;
    }
    if (n == 0) return 0;
    const uint32_t r = (genrand() >> 1) % 10000;
    int rank = 0;
    for (uint32_t t = 5000; r < t; t /= 2) ++rank;
    return moves[rank < n ? rank : n - 1];
}

void MCstartworkers() {
    MCdone = new AutoEvent;
    workersready = new AutoEvent;
    for (int i = 0; i < MC_THREADS; ++i) startthread(MCworker);
    for (;;) { // auto-reset signals do not add up: count the workers under the lock
        workersready->wait();
        std::lock_guard<std::mutex> g(MClock);
        if (workerno == MC_THREADS) break;
    }
}
