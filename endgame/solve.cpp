#include "endgame/solve.h"

#include <algorithm>
#include <bit>
#include <mutex>
#include <vector>

namespace {

// Below this many empty squares moves go in square order: ordering them costs more than it saves.
constexpr int ORDERED = 7;
// From this many empty squares on, positions go to the table.
constexpr int TABLED = 9;

// What an earlier search proved about a position: its score lies in [lower, upper].
struct Entry {
    uint64_t me = 0, opp = 0;
    int8_t lower = -64, upper = 64;
    int8_t best = -1; // the best move found, searched first next time
};

constexpr size_t TABLE_SIZE = size_t{1} << 20;

// The table holds facts about positions, true whatever was searched before, so it is never
// cleared. One solve at a time uses it.
std::mutex tablelock;
std::vector<Entry>& table = *new std::vector<Entry>(TABLE_SIZE);

inline size_t slot(uint64_t me, uint64_t opp) {
    uint64_t h = me * 0x9e3779b97f4a7c15ULL ^ (opp + 0x632be59bd9b4e019ULL) * 0xbf58476d1ce4e5b9ULL;
    return static_cast<size_t>(h >> 44) & (TABLE_SIZE - 1);
}

struct Solver {
    uint64_t nodes = 0;
    uint64_t budget = 0;
    bool aborted = false;
};

// The last empty square: whoever can play it does, or nobody.
int lastempty(uint64_t me, uint64_t opp, int sq) {
    const uint64_t bit = uint64_t{1} << sq;
    if (const uint64_t f = flipsof(me, opp, sq)) return finalscore(me | f | bit, opp & ~f);
    if (const uint64_t f = flipsof(opp, me, sq)) return finalscore(me & ~f, opp | f | bit);
    return finalscore(me, opp);
}

// The last few empty squares (2..SHALLOW): no move list, each empty square tried directly
// (flipsof says whether it is a move).
constexpr int SHALLOW = 4;
constexpr uint64_t QUADRANTS[4] = {0x000000000f0f0f0fULL, 0x00000000f0f0f0f0ULL,
                                   0x0f0f0f0f00000000ULL, 0xf0f0f0f000000000ULL};

int shallow(Solver& s, uint64_t me, uint64_t opp, int alpha, int beta, int empties) {
    ++s.nodes;
    const uint64_t empty = ~(me | opp);
    // Parity: the empty squares of quadrants with an odd number of them first (playing there
    // tends to leave the last move of the region to this side).
    uint64_t odd = 0;
    for (uint64_t q : QUADRANTS)
        if (std::popcount(empty & q) & 1) odd |= empty & q;
    int best = -65;
    for (uint64_t part : {odd, empty & ~odd})
        for (uint64_t e = part; e; e &= e - 1) {
            const int sq = std::countr_zero(e);
            const uint64_t f = flipsof(me, opp, sq);
            if (!f) continue;
            const Bits next = played(Bits{me, opp}, sq, f);
            const uint64_t rest = empty & ~(uint64_t{1} << sq);
            const int v = empties == 2 ? -lastempty(next.me, next.opp, std::countr_zero(rest))
                                       : -shallow(s, next.me, next.opp, -beta,
                                                  -std::max(alpha, best), empties - 1);
            if (v > best) {
                best = v;
                if (best >= beta) return best;
            }
        }
    if (best > -65) return best;
    // No move: the opponent plays on, or the game is over.
    for (uint64_t e = empty; e; e &= e - 1)
        if (flipsof(opp, me, std::countr_zero(e)))
            return -shallow(s, opp, me, -beta, -alpha, empties);
    return finalscore(me, opp);
}

int negamax(Solver& s, uint64_t me, uint64_t opp, int alpha, int beta);

// Fastest first: the moves of p in order of the opponent's replies (fewest first, corners a
// little earlier, hint before all), ties in square order. Returns the number of moves.
int ordermoves(const Bits& p, uint64_t moves, int hint, int* order) {
    int key[32], n = 0;
    for (; moves; moves &= moves - 1) {
        const int sq = std::countr_zero(moves);
        const Bits next = played(p, sq, flipsof(p.me, p.opp, sq));
        int k = std::popcount(movesof(next.me, next.opp)) * 2;
        if ((uint64_t{1} << sq) & 0x8100000000000081ULL) k -= 3; // a corner
        if (sq == hint) k = -100;
        int j = n++;
        for (; j > 0 && key[j - 1] > k; --j) {
            key[j] = key[j - 1];
            order[j] = order[j - 1];
        }
        key[j] = k;
        order[j] = sq;
    }
    return n;
}

// Tries the moves in order; fail-soft: the best score found, a bound outside the window.
template <class Moves>
int trymoves(Solver& s, uint64_t me, uint64_t opp, int alpha, int beta, const Moves& order, int n,
             int* bestsq) {
    int best = -65;
    for (int i = 0; i < n; ++i) {
        const int sq = order[i];
        const uint64_t f = flipsof(me, opp, sq);
        const Bits next = played(Bits{me, opp}, sq, f);
        const int a = std::max(alpha, best);
        int v;
        if (i == 0 || beta - a <= 1) {
            v = -negamax(s, next.me, next.opp, -beta, -a);
        } else {
            // After the first move, a null window first: does this one beat the best so far?
            v = -negamax(s, next.me, next.opp, -a - 1, -a);
            if (!s.aborted && v > a && v < beta) v = -negamax(s, next.me, next.opp, -beta, -a);
        }
        if (s.aborted) return 0;
        if (v > best) {
            best = v;
            *bestsq = sq;
            if (best >= beta) break;
        }
    }
    return best;
}

int negamax(Solver& s, uint64_t me, uint64_t opp, int alpha, int beta) {
    if (++s.nodes > s.budget && s.budget) {
        s.aborted = true;
        return 0;
    }
    const uint64_t empty = ~(me | opp);
    const int empties = std::popcount(empty);
    if (empties == 1) return lastempty(me, opp, std::countr_zero(empty));
    if (empties <= SHALLOW) {
        --s.nodes; // counted by shallow
        return shallow(s, me, opp, alpha, beta, empties);
    }
    uint64_t moves = movesof(me, opp);
    if (!moves) {
        if (!movesof(opp, me)) return finalscore(me, opp);
        return -negamax(s, opp, me, -beta, -alpha);
    }
    int order[32];
    int n = 0;
    int bestsq = -1;
    if (empties < ORDERED) {
        for (; moves; moves &= moves - 1) order[n++] = std::countr_zero(moves);
        return trymoves(s, me, opp, alpha, beta, order, n, &bestsq);
    }

    Entry* e = nullptr;
    int hint = -1;
    if (empties >= TABLED) {
        e = &table[slot(me, opp)];
        if (e->me == me && e->opp == opp) {
            if (e->lower >= beta) return e->lower;
            if (e->upper <= alpha) return e->upper;
            if (e->lower == e->upper) return e->lower;
            alpha = std::max(alpha, static_cast<int>(e->lower));
            beta = std::min(beta, static_cast<int>(e->upper));
            hint = e->best;
        }
    }
    n = ordermoves(Bits{me, opp}, moves, hint, order);
    const int best = trymoves(s, me, opp, alpha, beta, order, n, &bestsq);
    if (s.aborted || !e) return best;
    // Bounds from this search: fail-soft, so a score at or outside the window is a bound.
    if (e->me != me || e->opp != opp) *e = Entry{me, opp, -64, 64, -1};
    if (best <= alpha)
        e->upper = static_cast<int8_t>(std::min<int>(e->upper, best));
    else if (best >= beta)
        e->lower = static_cast<int8_t>(std::max<int>(e->lower, best));
    else
        e->lower = e->upper = static_cast<int8_t>(best);
    e->best = static_cast<int8_t>(bestsq);
    return best;
}

} // namespace

EndResult endsolvebits(const Bits& p, int alpha, int beta, uint64_t maxnodes) {
    std::lock_guard<std::mutex> g(tablelock);
    Solver s;
    s.budget = maxnodes;
    EndResult r;
    uint64_t moves = movesof(p.me, p.opp);
    if (!moves) {
        r.score = movesof(p.opp, p.me) ? -negamax(s, p.opp, p.me, -beta, -alpha)
                                       : finalscore(p.me, p.opp);
    } else {
        // The root: the first move with the whole window, the others first with a null window
        // that only asks whether they beat the best so far.
        int order[32];
        const int n = ordermoves(p, moves, -1, order);
        int best = -65, bestsq = order[0];
        for (int i = 0; i < n && best < beta; ++i) {
            const int sq = order[i];
            const Bits next = played(p, sq, flipsof(p.me, p.opp, sq));
            const int a = std::max(alpha, best);
            int v;
            if (i == 0) {
                v = -negamax(s, next.me, next.opp, -beta, -a);
            } else {
                v = -negamax(s, next.me, next.opp, -a - 1, -a);
                if (!s.aborted && v > a && v < beta) v = -negamax(s, next.me, next.opp, -beta, -a);
            }
            if (s.aborted) break;
            if (v > best) {
                best = v;
                bestsq = sq;
            }
        }
        r.score = best;
        r.move = posofsq(bestsq);
    }
    r.nodes = s.nodes;
    r.complete = !s.aborted;
    return r;
}

EndResult endsolve(const Board& b, int k, int alpha, int beta, uint64_t maxnodes) {
    return endsolvebits(tobits(b, k), alpha, beta, maxnodes);
}
