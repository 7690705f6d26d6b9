/*
 * Walks the move tree depth first on board copies, so no move is undone.
 */
#include "board/perft.h"

#include "board/rules.h"

uint64_t perft(const Board& b, int k, int depth) {
    if (depth == 0) return 1;
    uint64_t leaves = 0;
    bool moved = false;
    for (Pos p = FIRSTSQ; p <= LASTSQ; ++p) {
        if (!canput(b, k, p)) continue;
        moved = true;
        Board next = b;
        putstone(next, k, p);
        leaves += perft(next, 3 - k, depth - 1);
    }
    if (moved) return leaves;
    if (!hasmove(b, 3 - k)) return 1;
    // The other side can move here, so two passes never follow each other.
    return perft(b, 3 - k, depth - 1);
}
