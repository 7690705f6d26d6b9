/*
 * Plays a game out on the caller's board, sides alternating, and turns the final disc difference
 * into a result for the starting player. Each turn tries every legal move, sorts them by the table
 * balance they leave and draws a rank. Only that draw is random.
 */
#include "search/rollout.h"

#include "board/random.h"
#include "board/rules.h"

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

} // namespace

double MCrollout(Board& b, int a) {
    int side = a, passes = 0;
    while (passes < 2) {
        const Pos m = MCrolloutMove(b, side);
        if (m) {
            // A move resets the count, so only two passes in a row end the game.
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
        // Scoring a copy leaves b unchanged for the next candidate.
        Board c = b;
        putstone(c, k, p);
        const int s = weighted(c);
        // Insertion by score, highest first; equal scores keep scan order.
        int j = n++;
        // White's scores are negated, so a balance of -30 ranks as 30.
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
    // r = 3000 is below 5000 but not 2500: rank 1. r = 0 stops when t reaches 0, at rank 13.
    for (uint32_t t = 5000; r < t; t /= 2) ++rank;
    // Ranks beyond the list fall to the lowest-scored move.
    return moves[rank < n ? rank : n - 1];
}
