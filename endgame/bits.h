#pragma once
// The rules on bitboards, for the exact end-game solver: a position is the side to move's
// discs and the opponent's, one bit per square. Square s = 8 * row + col from the top left
// (row 0 is row 1 of the board, col 0 is column a), as sqof numbers the mailbox squares.
#include <array>
#include <bit>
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
// The most moves any position has: one per square, as many as a mask of moves holds. Games
// reach far fewer, but a position read from a line or set up on the board may have more than
// half the board to play.
constexpr int MAX_MOVES = 64;
// The squares beyond square sq in each direction, to the edge: directions 0, 2, 4, 5 (east,
// south and the two diagonals down the board) go to higher square numbers, 1, 3, 6, 7 lower.
extern const std::array<std::array<uint64_t, 8>, 64> RAYS;

// The discs turned along one ray: the run of opponent discs from the move up to the first
// square that is not the opponent's, when that square is ours.
inline uint64_t flipsup(uint64_t me, uint64_t opp, uint64_t ray) {
    const uint64_t x = ray & ~opp;
    const uint64_t first = x & (0 - x); // nearest: the lowest square number
    return (first & me) ? (first - 1) & ray : 0;
}
inline uint64_t flipsdown(uint64_t me, uint64_t opp, uint64_t ray) {
    const uint64_t first = std::bit_floor(ray & ~opp); // nearest: the highest square number
    return (first & me) ? ray & ~((first << 1) - 1) : 0;
}

// The discs a move on square sq turns (0 if sq is not a legal move). Inline: the solver's
// last plies are mostly this.
inline uint64_t flipsof(uint64_t me, uint64_t opp, int sq) {
    if (((me | opp) >> sq) & 1) return 0;
    const auto& r = RAYS[sq];
    return flipsup(me, opp, r[0]) | flipsdown(me, opp, r[1]) | flipsup(me, opp, r[2]) |
           flipsdown(me, opp, r[3]) | flipsup(me, opp, r[4]) | flipsup(me, opp, r[5]) |
           flipsdown(me, opp, r[6]) | flipsdown(me, opp, r[7]);
}
// The same, one square and one direction at a time: the plain forms the fast ones are held to.
uint64_t movesscalar(uint64_t me, uint64_t opp);
uint64_t flipsscalar(uint64_t me, uint64_t opp, int sq);
// Discs of me that no sequence of moves can turn (a safe part of them, not always all).
uint64_t stableof(uint64_t me, uint64_t opp);
// The squares next to the discs x, in all eight directions, without wrapping round an edge.
constexpr uint64_t neighbours(uint64_t x) {
    constexpr uint64_t NOT_A = 0xfefefefefefefefeULL, NOT_H = 0x7f7f7f7f7f7f7f7fULL;
    return ((x << 1) & NOT_A) | ((x >> 1) & NOT_H) | (x << 8) | (x >> 8) | ((x << 9) & NOT_A) |
           ((x << 7) & NOT_H) | ((x >> 7) & NOT_A) | ((x >> 9) & NOT_H);
}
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
