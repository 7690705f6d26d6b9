#include "endgame/solve.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cassert>
#include <mutex>
#include <thread>
#include <vector>

#include "board/rules.h"

namespace {

// Every score is a final disc difference, in [-SCORE_BOUND, SCORE_BOUND], and even: the empty
// squares go to the winner, so the two sides' counts add up to 64.
constexpr int SCORE_BOUND = 64;
// Below every score: a node's best before any move is tried.
constexpr int BELOW_SCORES = -SCORE_BOUND - 1;

constexpr bool isscore(int v) { return v >= -SCORE_BOUND && v <= SCORE_BOUND && v % 2 == 0; }

// Up to this many empty squares: no move list, each empty square tried directly.
constexpr int SHALLOW = 5;
// From this many empty squares on, moves are sorted fastest first; below, odd regions first.
constexpr int ORDERED = 7;
// From this many on, positions go to the table, and the opponent's stable discs may end a
// search that cannot reach the window.
constexpr int TABLED = 8;
// From this many on, the children already in the table are looked at before any is searched.
constexpr int LOOKAHEAD = 11;
// From this many on, a thread marks the position it is solving so that another thread takes
// a different move meanwhile.
constexpr int SHARED = 13;
// From this many empty squares at the root on, every core solves.
constexpr int PARALLEL_FROM = 16;

constexpr uint64_t CORNERS = 0x8100000000000081ULL;
constexpr uint64_t QUADRANTS[4] = {0x000000000f0f0f0fULL, 0x00000000f0f0f0f0ULL,
                                   0x0f0f0f0f00000000ULL, 0xf0f0f0f000000000ULL};

inline uint64_t hashof(uint64_t me, uint64_t opp) {
    uint64_t h = me * 0x9e3779b97f4a7c15ULL ^ (opp + 0x632be59bd9b4e019ULL) * 0xbf58476d1ce4e5b9ULL;
    h ^= h >> 29;
    return h | 1; // never 0, which marks a free place
}

// ---- The table: what earlier searches proved, shared by the threads without locks ----

// A slot's two position words are stored xor its data word: a slot torn by two threads
// writing at once fails the check and reads as no entry.
struct Slot {
    std::atomic<uint64_t> me{0}, opp{0}, data{0};
};

// What a slot says: the score lies in [lower, upper]; best is the move to try first.
struct Entry {
    int lower = -SCORE_BOUND, upper = SCORE_BOUND, best = -1, empties = 0, generation = 0;
};

inline uint64_t pack(const Entry& e) {
    return static_cast<uint64_t>(static_cast<uint8_t>(e.lower)) |
           static_cast<uint64_t>(static_cast<uint8_t>(e.upper)) << 8 |
           static_cast<uint64_t>(static_cast<uint8_t>(e.best)) << 16 |
           static_cast<uint64_t>(e.empties) << 24 | static_cast<uint64_t>(e.generation) << 32 |
           uint64_t{1} << 63; // never 0
}

inline Entry unpack(uint64_t d) {
    return Entry{static_cast<int8_t>(d & 0xff), static_cast<int8_t>(d >> 8 & 0xff),
                 static_cast<int8_t>(d >> 16 & 0xff), static_cast<int>(d >> 24 & 0xff),
                 static_cast<int>(d >> 32 & 0xffff)};
}

constexpr size_t BUCKETS = size_t{1} << 21; // two slots each: 96 MB

// The table holds facts about positions, true whatever was searched before, so it is never
// cleared; entries of earlier solves give way first when a bucket is full.
Slot* table = nullptr; // made by the first solve
std::atomic<int> generation{0};

inline Slot* bucket(uint64_t h) { return table + 2 * ((h >> 20) & (BUCKETS - 1)); }

// The slot of bucket b that holds (me, opp), with its data word; nullptr if none does.
Slot* find(Slot* b, uint64_t me, uint64_t opp, uint64_t* data) {
    for (int i = 0; i < 2; ++i) {
        const uint64_t d = b[i].data.load(std::memory_order_relaxed);
        if (d && (b[i].me.load(std::memory_order_relaxed) ^ d) == me &&
            (b[i].opp.load(std::memory_order_relaxed) ^ d) == opp) {
            *data = d;
            return &b[i];
        }
    }
    return nullptr;
}

bool probe(uint64_t me, uint64_t opp, uint64_t h, Entry* out) {
    uint64_t d;
    if (!find(bucket(h), me, opp, &d)) return false;
    *out = unpack(d);
    return true;
}

// Records that the score of (me, opp) lies in [lower, upper], narrowing what is known.
void store(uint64_t me, uint64_t opp, uint64_t h, int empties, int lower, int upper, int best) {
    assert(isscore(lower) && isscore(upper) && lower <= upper);
    Slot* b = bucket(h);
    const int gen = generation.load(std::memory_order_relaxed);
    Entry e{lower, upper, best, empties, gen};
    uint64_t d;
    Slot* target = find(b, me, opp, &d);
    if (target) {
        const Entry old = unpack(d);
        e.lower = std::max(lower, old.lower);
        e.upper = std::min(upper, old.upper);
        // Both are facts about the position, so they overlap; if not, trust the new.
        assert(e.lower <= e.upper);
        if (e.lower > e.upper) e.lower = lower, e.upper = upper;
        if (best < 0) e.best = old.best;
    } else {
        // Otherwise the slot of an earlier solve, or the one that cost less to find.
        const Entry a = unpack(b[0].data.load(std::memory_order_relaxed));
        const Entry c = unpack(b[1].data.load(std::memory_order_relaxed));
        const bool olda = a.generation != gen, oldc = c.generation != gen;
        if (olda != oldc)
            target = olda ? &b[0] : &b[1];
        else
            target = a.empties <= c.empties ? &b[0] : &b[1];
    }
    d = pack(e);
    target->me.store(me ^ d, std::memory_order_relaxed);
    target->opp.store(opp ^ d, std::memory_order_relaxed);
    target->data.store(d, std::memory_order_relaxed);
}

// ---- Positions being solved right now, so that threads spread over the moves ----

constexpr size_t BUSY = size_t{1} << 14;
std::atomic<uint64_t> busy[BUSY];

inline std::atomic<uint64_t>& busyslot(uint64_t h) { return busy[h & (BUSY - 1)]; }

// ---- The search ----

struct Shared {
    std::atomic<bool> stop{false};
    std::atomic<uint64_t> nodes{0};
    uint64_t budget = 0;
    bool parallel = false;
};

struct Solver {
    Shared* shared;
    uint64_t nodes = 0; // since the last report to shared
    uint64_t chunk = 4096;
    bool aborted = false;

    // Counts a node; every chunk of them, hears whether to stop.
    bool count() {
        if (++nodes < chunk) return false;
        const uint64_t all = shared->nodes.fetch_add(nodes, std::memory_order_relaxed) + nodes;
        nodes = 0;
        if (shared->stop.load(std::memory_order_relaxed) ||
            (shared->budget && all > shared->budget))
            aborted = true;
        return aborted;
    }
};

// The last empty square: whoever can play it does, or nobody. With 63 discs down the
// difference is odd, never a draw.
inline int lastempty(uint64_t me, uint64_t opp, int sq) {
    const int diff = 2 * std::popcount(me) - 63;
    if (int n = std::popcount(flipsof(me, opp, sq))) return diff + 2 * n + 1;
    if (int n = std::popcount(flipsof(opp, me, sq))) return diff - 2 * n - 1;
    return diff > 0 ? diff + 1 : diff - 1;
}

// The squares around each square: a move must touch an opponent's disc.
constexpr auto NEIGHBOURS = [] {
    std::array<uint64_t, 64> n{};
    for (int sq = 0; sq < 64; ++sq) n[sq] = neighbours(uint64_t{1} << sq);
    return n;
}();

// The empty squares of quadrants holding an odd number of them: playing there tends to leave
// the last move of the region to this side.
inline uint64_t oddregions(uint64_t empty) {
    uint64_t odd = 0;
    for (uint64_t q : QUADRANTS)
        if (std::popcount(empty & q) & 1) odd |= empty & q;
    return odd;
}

int shallow(Solver& s, uint64_t me, uint64_t opp, int alpha, int beta, int empties) {
    assert(alpha < beta);
    ++s.nodes;
    const uint64_t empty = ~(me | opp);
    // With two empty squares the order hardly matters: no parity to work out.
    const uint64_t odd = empties > 2 ? oddregions(empty) : empty;
    int best = BELOW_SCORES;
    for (uint64_t part : {odd, empty & ~odd})
        for (uint64_t e = part; e; e &= e - 1) {
            const int sq = std::countr_zero(e);
            if (!(NEIGHBOURS[sq] & opp)) continue;
            const uint64_t f = flipsof(me, opp, sq);
            if (!f) continue;
            const Bits next = played(Bits{me, opp}, sq, f);
            const uint64_t rest = empty & ~(uint64_t{1} << sq);
            const int v = empties == 2 ? -lastempty(next.me, next.opp, std::countr_zero(rest))
                                       : -shallow(s, next.me, next.opp, -beta,
                                                  -std::max(alpha, best), empties - 1);
            assert(isscore(v));
            if (v > best) {
                best = v;
                if (best >= beta) return best;
            }
        }
    if (best > BELOW_SCORES) return best;
    // No move: the opponent plays on, or the game is over.
    for (uint64_t e = empty; e; e &= e - 1)
        if ((NEIGHBOURS[std::countr_zero(e)] & me) && flipsof(opp, me, std::countr_zero(e)))
            return -shallow(s, opp, me, -beta, -alpha, empties);
    return finalscore(me, opp);
}

int negamax(Solver& s, uint64_t me, uint64_t opp, int alpha, int beta, int empties);

// A move with the position it leads to (the opponent to move) and its place in the order.
struct Move {
    uint64_t me, opp;
    int sq, key;
};

// From this many empty squares on, moves are sorted by a one-ply look at mobility; below, by
// the opponent's replies alone. Weights of the order's terms, in sixteenths of a reply.
constexpr int LOOKED = 16;
constexpr int REPLY = 16, FRONTIER = 8, CORNER = 24, PARITY = 8, PARITY_UNTIL = 12, FLIP = 2;
// No rough worth (mobility with corners twice, frontier, corners held) goes beyond this.
constexpr int ROUGH_BOUND = (64 + 4) * REPLY + 64 * FRONTIER + 4 * CORNER * 2;
// Below every rough worth: the best reply's start.
constexpr int BELOW_ROUGH = -1000000;
// A finished game in the order: its score in these units, so that a win or loss (2 discs or
// more) lies beyond every rough worth.
constexpr int FINAL_WEIGHT = 1000;
// The table's hint: before every other key.
constexpr int HINT_KEY = -10000000;
static_assert(BELOW_ROUGH < -ROUGH_BOUND && 2 * FINAL_WEIGHT > ROUGH_BOUND);
static_assert(HINT_KEY < -SCORE_BOUND * FINAL_WEIGHT - PARITY && HINT_KEY < BELOW_ROUGH);

// A rough worth of a position for the side to move, from mobility and corners alone.
int roughworth(uint64_t me, uint64_t opp) {
    const uint64_t m = movesof(me, opp), o = movesof(opp, me);
    const uint64_t empty = ~(me | opp);
    return (std::popcount(m) + std::popcount(m & CORNERS) - std::popcount(o) -
            std::popcount(o & CORNERS)) *
               REPLY +
           (std::popcount(neighbours(opp) & empty) - std::popcount(neighbours(me) & empty)) *
               FRONTIER +
           (std::popcount(me & CORNERS) - std::popcount(opp & CORNERS)) * CORNER * 2;
}

// The rough worth a ply on: the side to move's best reply.
int roughlook(uint64_t me, uint64_t opp) {
    uint64_t moves = movesof(me, opp);
    if (!moves) {
        if (!movesof(opp, me)) return finalscore(me, opp) * FINAL_WEIGHT;
        return -roughworth(opp, me);
    }
    int best = BELOW_ROUGH;
    for (; moves; moves &= moves - 1) {
        const int sq = std::countr_zero(moves);
        const Bits next = played(Bits{me, opp}, sq, flipsof(me, opp, sq));
        best = std::max(best, -roughworth(next.me, next.opp));
    }
    return best;
}

// Moves sorted best first, the table's hint before all. Fastest first: by the opponent's
// replies (fewest first, corners counted twice) and the empty squares next to our discs that
// it may use later, corner moves and moves into regions with an odd number of empty squares a
// little earlier, moves that turn many discs a little later. With many empty squares, by the
// rough worth a ply on instead of the replies. Returns the number of moves.
int ordermoves(uint64_t me, uint64_t opp, uint64_t moves, int hint, int empties, Move* list) {
    int n = 0;
    const uint64_t odd = empties <= PARITY_UNTIL ? oddregions(~(me | opp)) : 0;
    for (; moves; moves &= moves - 1) {
        const int sq = std::countr_zero(moves);
        const uint64_t f = flipsof(me, opp, sq);
        const Bits next = played(Bits{me, opp}, sq, f);
        int k = std::popcount(f) * FLIP - static_cast<int>((odd >> sq) & 1) * PARITY;
        if (empties >= LOOKED) {
            k += roughlook(next.me, next.opp);
        } else {
            const uint64_t replies = movesof(next.me, next.opp);
            k += (std::popcount(replies) + std::popcount(replies & CORNERS)) * REPLY +
                 std::popcount(neighbours(next.opp) & ~(next.me | next.opp)) * FRONTIER;
            if ((uint64_t{1} << sq) & CORNERS) k -= CORNER;
        }
        if (sq == hint) k = HINT_KEY;
        assert(n < MAX_MOVES);
        int j = n++;
        for (; j > 0 && list[j - 1].key > k; --j) list[j] = list[j - 1];
        list[j] = Move{next.me, next.opp, sq, k};
    }
    return n;
}

// Tries the moves in order; fail-soft: the best score found, a bound outside the window.
// Moves another thread is solving wait until the others are done, and are then mostly in
// the table.
int trymoves(Solver& s, int alpha, int beta, const Move* list, int n, int empties, int* bestsq) {
    assert(alpha < beta && n >= 1 && n <= MAX_MOVES);
    int best = BELOW_SCORES;
    const bool shared = s.shared->parallel && empties >= SHARED;
    int deferred[MAX_MOVES], nd = 0;
    auto one = [&](const Move& m, bool first) {
        const int a = std::max(alpha, best);
        if (first || beta - a <= 1) return -negamax(s, m.me, m.opp, -beta, -a, empties - 1);
        // A null window first: does this move beat the best so far?
        int v = -negamax(s, m.me, m.opp, -a - 1, -a, empties - 1);
        if (!s.aborted && v > a && v < beta)
            v = -negamax(s, m.me, m.opp, -beta, -(v - 1), empties - 1);
        return v;
    };
    // Whether the move's score v ends the node.
    auto take = [&](const Move& m, int v) {
        assert(isscore(v));
        if (v > best) {
            best = v;
            *bestsq = m.sq;
        }
        return best >= beta;
    };
    for (int i = 0; i < n; ++i) {
        const Move& m = list[i];
        int v;
        if (shared) {
            const uint64_t h = hashof(m.me, m.opp);
            std::atomic<uint64_t>& slot = busyslot(h);
            if (i > 0 && slot.load(std::memory_order_relaxed) == h) {
                assert(nd < MAX_MOVES);
                deferred[nd++] = i;
                continue;
            }
            slot.store(h, std::memory_order_relaxed);
            v = one(m, i == 0);
            uint64_t mine = h;
            slot.compare_exchange_strong(mine, 0, std::memory_order_relaxed);
        } else {
            v = one(m, i == 0);
        }
        if (s.aborted) return 0;
        if (take(m, v)) return best;
    }
    for (int j = 0; j < nd; ++j) {
        const Move& m = list[deferred[j]];
        const int v = one(m, false);
        if (s.aborted) return 0;
        if (take(m, v)) return best;
    }
    return best;
}

int negamax(Solver& s, uint64_t me, uint64_t opp, int alpha, int beta, int empties) {
    assert(alpha < beta);
    if (empties <= SHALLOW) {
        if (empties == 1) return lastempty(me, opp, std::countr_zero(~(me | opp)));
        return shallow(s, me, opp, alpha, beta, empties);
    }
    if (s.count()) return 0;
    const uint64_t moves = movesof(me, opp);
    if (!moves) {
        if (!movesof(opp, me)) return finalscore(me, opp);
        return -negamax(s, opp, me, -beta, -alpha, empties);
    }
    Move list[MAX_MOVES];
    int n = 0, bestsq = -1;
    if (empties < ORDERED) {
        const uint64_t odd = oddregions(moves);
        for (uint64_t part : {odd, moves & ~odd})
            for (uint64_t e = part; e; e &= e - 1) {
                const int sq = std::countr_zero(e);
                const Bits next = played(Bits{me, opp}, sq, flipsof(me, opp, sq));
                assert(n < MAX_MOVES);
                list[n++] = Move{next.me, next.opp, sq, 0};
            }
        return trymoves(s, alpha, beta, list, n, empties, &bestsq);
    }
    if (empties < TABLED) {
        n = ordermoves(me, opp, moves, -1, empties, list);
        return trymoves(s, alpha, beta, list, n, empties, &bestsq);
    }

    // The opponent's stable discs are theirs at the end: a ceiling on the score.
    if (SCORE_BOUND - 2 * std::popcount(opp) <= alpha) {
        const int ceiling = SCORE_BOUND - 2 * std::popcount(stableof(opp, me));
        if (ceiling <= alpha) return ceiling;
    }
    const uint64_t h = hashof(me, opp);
    Entry e;
    int hint = -1;
    if (probe(me, opp, h, &e)) {
        if (e.lower >= beta) return e.lower;
        if (e.upper <= alpha) return e.upper;
        if (e.lower == e.upper) return e.lower;
        alpha = std::max(alpha, e.lower);
        beta = std::min(beta, e.upper);
        hint = e.best;
    }
    n = ordermoves(me, opp, moves, hint, empties, list);
    if (empties >= LOOKAHEAD) {
        // A child the table already puts below the opponent's reach ends the search here.
        for (int i = 0; i < n; ++i) {
            Entry c;
            if (probe(list[i].me, list[i].opp, hashof(list[i].me, list[i].opp), &c) &&
                -c.upper >= beta) {
                store(me, opp, h, empties, -c.upper, SCORE_BOUND, list[i].sq);
                return -c.upper;
            }
        }
    }
    const int best = trymoves(s, alpha, beta, list, n, empties, &bestsq);
    if (s.aborted) return 0;
    // Bounds from this search: fail-soft, so a score at or outside the window is a bound.
    if (best <= alpha)
        store(me, opp, h, empties, -SCORE_BOUND, best, -1);
    else if (best >= beta)
        store(me, opp, h, empties, best, SCORE_BOUND, bestsq);
    else
        store(me, opp, h, empties, best, best, bestsq);
    return best;
}

struct RootResult {
    int score = 0, sq = -1;
};

RootResult solveroot(Solver& s, const Bits& p, int alpha, int beta, int empties) {
    assert(alpha < beta);
    RootResult r;
    const uint64_t moves = movesof(p.me, p.opp);
    if (!moves) {
        r.score = movesof(p.opp, p.me) ? -negamax(s, p.opp, p.me, -beta, -alpha, empties)
                                       : finalscore(p.me, p.opp);
        return r;
    }
    Entry e;
    int hint = -1;
    if (probe(p.me, p.opp, hashof(p.me, p.opp), &e)) hint = e.best;
    Move list[MAX_MOVES];
    const int n = ordermoves(p.me, p.opp, moves, hint, empties, list);
    r.sq = list[0].sq;
    // The root keeps the window it was given, so its score is exact inside it.
    const int best = trymoves(s, alpha, beta, list, n, empties, &r.sq);
    r.score = best;
    return r;
}

// The score by null-window tests, each asking whether it is above an even guess (scores are
// always even): every node then searches a null window, which costs far less than the whole
// window at the top of a deep solve. The first guess is what the table knows of the root (a
// game's earlier solves leave it), else a draw; after a test the guess moves to the bound it
// gave, until a test lands on the score or the bounds leave the window asked for.
RootResult solvenarrow(Solver& s, const Bits& p, int alpha, int beta, int empties) {
    // A pass has no move to find: one search with the window asked for.
    if (beta - alpha <= 2 || !movesof(p.me, p.opp)) return solveroot(s, p, alpha, beta, empties);
    const uint64_t h = hashof(p.me, p.opp);
    int lo = -SCORE_BOUND, hi = SCORE_BOUND, g = 0;
    Entry e;
    if (probe(p.me, p.opp, h, &e)) {
        lo = e.lower, hi = e.upper;
        g = lo > -SCORE_BOUND ? lo : hi < SCORE_BOUND ? hi : 0;
    }
    RootResult best{0, -1};
    while (lo < hi && hi > alpha && lo < beta) {
        g = std::clamp(g, lo, hi);
        const RootResult r = solveroot(s, p, g - 1, g + 1, empties);
        if (s.aborted) return r;
        if (r.score > g) {
            lo = r.score, best.sq = r.sq, g = lo; // a move reaching at least lo
        } else if (r.score < g) {
            hi = r.score, g = hi;
            if (best.sq < 0) best.sq = r.sq;
        } else {
            lo = hi = g, best.sq = r.sq;
        }
        store(p.me, p.opp, h, empties, lo, hi, lo > -SCORE_BOUND ? best.sq : -1);
    }
    // Inside the window lo == hi, the score; outside it, the bound on the window's side.
    best.score = hi <= alpha ? hi : lo;
    if (best.sq < 0) best = solveroot(s, p, alpha, beta, empties); // no move known: rare
    return best;
}

// One solve at a time: its threads use every core.
std::mutex solvelock;

} // namespace

EndResult endsolvebits(const Bits& p, int alpha, int beta, uint64_t maxnodes) {
    assert(alpha < beta);
    std::lock_guard<std::mutex> g(solvelock);
    if (!table) table = new Slot[2 * BUCKETS];
    generation.store((generation.load() + 1) & 0xffff);
    const int empties = std::popcount(~(p.me | p.opp));
    Shared shared;
    shared.budget = maxnodes;
    const int threads =
        empties >= PARALLEL_FROM
            ? static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 8u))
            : 1;
    shared.parallel = threads > 1;

    std::mutex resultlock;
    bool done = false;
    EndResult result;
    result.complete = false;
    auto run = [&] {
        Solver s{&shared};
        if (maxnodes) s.chunk = std::min<uint64_t>(s.chunk, std::max<uint64_t>(maxnodes / 16, 1));
        const RootResult r = solvenarrow(s, p, alpha, beta, empties);
        // Past the budget is past it, even when the last few positions finished the solve.
        const uint64_t all = shared.nodes.fetch_add(s.nodes) + s.nodes;
        if (s.aborted || (maxnodes && all > maxnodes)) return;
        std::lock_guard<std::mutex> lock(resultlock);
        if (done) return;
        done = true;
        result.score = r.score;
        result.move = r.sq >= 0 ? posofsq(r.sq) : 0;
        result.complete = true;
        shared.stop.store(true); // the other threads' answers are the same
    };
    std::vector<std::thread> helpers;
    for (int t = 1; t < threads; ++t) helpers.emplace_back(run);
    run();
    for (std::thread& t : helpers) t.join();
    result.nodes = shared.nodes.load();
    // Only the budget ends a solve early: no thread stops before one has the answer.
    assert(result.complete || (maxnodes && result.nodes > maxnodes));
    assert(!result.complete || isscore(result.score));
    if (!result.complete) result.score = 0, result.move = 0;
    return result;
}

EndResult endsolve(const Board& b, int k, int alpha, int beta, uint64_t maxnodes) {
    return endsolvebits(tobits(b, k), alpha, beta, maxnodes);
}

Pos exactmove(const Board& b, int k, int solvefrom, uint64_t maxnodes) {
    if (solvefrom <= 0 || emptycount(b) > solvefrom) return 0;
    const EndResult r = endsolve(b, k, -64, 64, maxnodes);
    return r.complete ? r.move : 0;
}
