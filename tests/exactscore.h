#pragma once
// The reference end-game score: plain negamax on the mailbox, every move, no pruning. The
// final disc difference for k to move, the empty squares to the winner.
#include <algorithm>

#include "board/rules.h"

inline int exactscore(const Board& b, int k) {
    const int opp = macroinv(k);
    int best = -65;
    for (Pos p = FIRSTSQ; p <= LASTSQ; ++p) {
        if (!canput(b, k, p)) continue;
        Board c = b;
        putstone(c, k, p);
        best = std::max(best, -exactscore(c, opp));
    }
    if (best > -65) return best;
    if (hasmove(b, opp)) return -exactscore(b, opp);
    const int d = k == BLACK ? discdiff(b) : -discdiff(b);
    return finaldiff(d, emptycount(b));
}
