#pragma once
// The rules on bitboards, for the exact end-game solver: a position is the side to move's
// discs and the opponent's, one bit per square. Square s = 8 * row + col from the top left
// (row 0 is row 1 of the board, col 0 is column a), as sqof numbers the mailbox squares.
#include <cstdint>

#include "board/board.h"

struct Bits {
    uint64_t me;  // the side to move
    uint64_t opp; // the other side
};

// Colour k's view of b: k's discs are me.
Bits tobits(const Board& b, int k);

// The squares the side to move may play.
uint64_t movesof(uint64_t me, uint64_t opp);
// The discs a move on square sq turns (0 if sq is not a legal move).
uint64_t flipsof(uint64_t me, uint64_t opp, int sq);
// The same, one square and one direction at a time: the plain forms the fast ones are held to.
uint64_t movesscalar(uint64_t me, uint64_t opp);
uint64_t flipsscalar(uint64_t me, uint64_t opp, int sq);
// Discs of me that no sequence of moves can turn (a safe part of them, not always all).
uint64_t stableof(uint64_t me, uint64_t opp);
// The position after the side to move plays sq, which turns flips: the opponent is to move.
inline Bits played(const Bits& p, int sq, uint64_t flips) {
    return Bits{p.opp & ~flips, p.me | flips | (uint64_t{1} << sq)};
}

// The final disc difference for the side to move when the game ends here: empty squares go
// to the winner (none on a draw).
int finalscore(uint64_t me, uint64_t opp);

// Leaves of the move tree, as perft counts them on the mailbox: a forced pass is a ply of its
// own, a finished game before the last ply is one leaf.
uint64_t bitsperft(uint64_t me, uint64_t opp, int depth);
