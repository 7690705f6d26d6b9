/*
 * Plays random legal moves, recounting both sides' options before each turn.
 */
#include "board/randomgame.h"

#include <vector>

#include "board/rules.h"

RandomGame randomgame(std::mt19937& rng, int empties) {
    RandomGame g;
    startposition(g.b);
    // 60 is the 64 squares less four starting discs; a pass leaves it unchanged.
    for (int left = 60; left > empties && !gameover(g.b);) {
        std::vector<Pos> moves;
        for (Pos p = FIRSTSQ; p <= LASTSQ; ++p)
            if (canput(g.b, g.k, p)) moves.push_back(p);
        if (!moves.empty()) {
            putstone(g.b, g.k, moves[rng() % moves.size()]);
            --left;
        }
        g.k = macroinv(g.k);
    }
    return g;
}
