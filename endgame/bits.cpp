#include "endgame/bits.h"

#include <bit>

namespace {

constexpr uint64_t NOT_A = 0xfefefefefefefefeULL; // every column but a
constexpr uint64_t NOT_H = 0x7f7f7f7f7f7f7f7fULL; // every column but h

// One step in direction d (0..7: east, west, south, north, and the four diagonals); a step
// off the board's edge is lost, never wrapped to the other side.
inline uint64_t step(uint64_t x, int d) {
    switch (d) {
    case 0:
        return (x << 1) & NOT_A;
    case 1:
        return (x >> 1) & NOT_H;
    case 2:
        return x << 8;
    case 3:
        return x >> 8;
    case 4:
        return (x << 9) & NOT_A;
    case 5:
        return (x << 7) & NOT_H;
    case 6:
        return (x >> 7) & NOT_A;
    default:
        return (x >> 9) & NOT_H;
    }
}

} // namespace

Bits tobits(const Board& b, int k) {
    Bits p{0, 0};
    for (int sq = 0; sq < 64; ++sq) {
        const int c = b[posofsq(sq)];
        if (c == k)
            p.me |= uint64_t{1} << sq;
        else if (c == BLACK || c == WHITE)
            p.opp |= uint64_t{1} << sq;
    }
    return p;
}

uint64_t movesof(uint64_t me, uint64_t opp) {
    const uint64_t empty = ~(me | opp);
    uint64_t moves = 0;
    for (int d = 0; d < 8; ++d) {
        // Runs of opponent discs that start next to one of ours; a run is at most six long.
        uint64_t run = step(me, d) & opp;
        for (int i = 0; i < 5; ++i) run |= step(run, d) & opp;
        moves |= step(run, d) & empty;
    }
    return moves;
}

uint64_t flipsof(uint64_t me, uint64_t opp, int sq) {
    const uint64_t x = uint64_t{1} << sq;
    if ((me | opp) & x) return 0;
    uint64_t flips = 0;
    for (int d = 0; d < 8; ++d) {
        uint64_t run = 0, y = step(x, d);
        while (y & opp) {
            run |= y;
            y = step(y, d);
        }
        if (y & me) flips |= run;
    }
    return flips;
}

int finalscore(uint64_t me, uint64_t opp) {
    const int mine = std::popcount(me), theirs = std::popcount(opp);
    const int empties = 64 - mine - theirs;
    if (mine > theirs) return mine - theirs + empties;
    if (mine < theirs) return mine - theirs - empties;
    return 0;
}

uint64_t bitsperft(uint64_t me, uint64_t opp, int depth) {
    if (depth == 0) return 1;
    uint64_t moves = movesof(me, opp);
    if (!moves) {
        if (!movesof(opp, me)) return 1; // the game is over before the last ply
        return bitsperft(opp, me, depth - 1);
    }
    uint64_t leaves = 0;
    for (; moves; moves &= moves - 1) {
        const int sq = std::countr_zero(moves);
        const Bits next = played(Bits{me, opp}, sq, flipsof(me, opp, sq));
        leaves += bitsperft(next.me, next.opp, depth - 1);
    }
    return leaves;
}
