#pragma once
// The exact end-game solver: alpha-beta over bitboards to the end of the game, scores as final
// disc differences for the side to move (empty squares to the winner).
#include <cstdint>

#include "board/board.h"
#include "endgame/bits.h"

// The engines play the solver's move from this many empty squares on (about a second for such a
// position here), and give up on it past this many positions, when the search answers instead.
constexpr int ENDGAME_FROM = 20;
constexpr uint64_t ENDGAME_NODES = 100000000;

struct EndResult {
    // The side to move's final disc difference under perfect play when it lies inside the
    // window asked for; otherwise a bound on the same side of the window as the true score.
    int score = 0;
    Pos move = 0;         // a best move; 0 when the side to move passes or the game is over
    uint64_t nodes = 0;   // positions visited
    bool complete = true; // false when the node budget ran out: score and move mean nothing
};

// Solves b for colour k. The window (alpha, beta): (-64, 64) gives the exact score; (-1, 1)
// only says win, draw or loss, faster. maxnodes 0 means no budget.
EndResult endsolve(const Board& b, int k, int alpha = -64, int beta = 64, uint64_t maxnodes = 0);
// The same for a bitboard position.
EndResult endsolvebits(const Bits& p, int alpha = -64, int beta = 64, uint64_t maxnodes = 0);

// The engines' exact move (kelmo-gtp's genmove, kelmo-selfplay): the solver's best move for k
// on b once b has at most solvefrom empty squares (0: never), unless the solver gives up past
// maxnodes positions; 0 then, and when k has no move: the search answers instead.
Pos exactmove(const Board& b, int k, int solvefrom, uint64_t maxnodes = ENDGAME_NODES);
