#include "endgame/bits.h"

#include <array>
#include <bit>

#include "board/rules.h"

namespace {

constexpr uint64_t NOT_A = 0xfefefefefefefefeULL; // every column but a
constexpr uint64_t NOT_H = 0x7f7f7f7f7f7f7f7fULL; // every column but h
constexpr uint64_t INNER = NOT_A & NOT_H;         // columns b..g

// One step in direction d (0..7: east, west, south, north, and the four diagonals); a step
// off the board's edge is lost, never wrapped to the other side.
uint64_t step(uint64_t x, int d) {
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

// RAYS[sq][d]: the squares beyond sq in direction d, to the edge.
const std::array<std::array<uint64_t, 8>, 64> RAYS = [] {
    std::array<std::array<uint64_t, 8>, 64> r{};
    for (int sq = 0; sq < 64; ++sq)
        for (int d = 0; d < 8; ++d)
            for (uint64_t y = step(uint64_t{1} << sq, d); y; y = step(y, d)) r[sq][d] |= y;
    return r;
}();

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

uint64_t movesscalar(uint64_t me, uint64_t opp) {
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

uint64_t flipsscalar(uint64_t me, uint64_t opp, int sq) {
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

uint64_t movesof(uint64_t me, uint64_t opp) {
    // Four directions at once, each both ways. Sideways runs only through columns b..g, so no
    // shift carries a disc round the edge into the next row.
    using V = uint64_t __attribute__((vector_size(32)));
    const V shift = {1, 8, 9, 7};
    const V o = {opp & INNER, opp, opp & INNER, opp & INNER};
    const V m = {me, me, me, me};
    V up = o & (m << shift), down = o & (m >> shift);
    for (int i = 0; i < 5; ++i) {
        up |= o & (up << shift);
        down |= o & (down >> shift);
    }
    const V ends = (up << shift) | (down >> shift);
    return (ends[0] | ends[1] | ends[2] | ends[3]) & ~(me | opp);
}

uint64_t stableof(uint64_t me, uint64_t opp) {
    // A disc cannot turn along a line that is full, nor along one where a neighbour on either
    // side is the board's edge or a disc of its own colour that cannot turn. Grown from nothing,
    // so two discs never vouch for each other.
    const uint64_t occ = me | opp;
    uint64_t row = occ & (occ >> 4);
    row &= row >> 2;
    row &= row >> 1;
    const uint64_t fullrow = (row & 0x0101010101010101ULL) * 0xff;
    uint64_t col = occ & (occ >> 32);
    col &= col >> 16;
    col &= col >> 8;
    const uint64_t fullcol = (col & 0xff) * 0x0101010101010101ULL;
    static constexpr auto DIAGONALS = [] {
        std::array<uint64_t, 30> d{};
        for (int i = 0; i < 15; ++i)
            for (int sq = 0; sq < 64; ++sq) {
                const int r = sq / 8, c = sq % 8;
                if (r - c + 7 == i) d[i] |= uint64_t{1} << sq;
                if (r + c == i) d[15 + i] |= uint64_t{1} << sq;
            }
        return d;
    }();
    uint64_t fulldiag = 0, fullanti = 0;
    for (int i = 0; i < 15; ++i) {
        if ((occ & DIAGONALS[i]) == DIAGONALS[i]) fulldiag |= DIAGONALS[i];
        if ((occ & DIAGONALS[15 + i]) == DIAGONALS[15 + i]) fullanti |= DIAGONALS[15 + i];
    }
    constexpr uint64_t EDGE_H = 0x8181818181818181ULL; // columns a and h
    constexpr uint64_t EDGE_V = 0xff000000000000ffULL; // rows 1 and 8
    const uint64_t lineh = fullrow | EDGE_H, linev = fullcol | EDGE_V;
    const uint64_t lined = fulldiag | EDGE_H | EDGE_V, linea = fullanti | EDGE_H | EDGE_V;
    uint64_t stable = 0;
    for (;;) {
        const uint64_t h = lineh | step(stable, 0) | step(stable, 1);
        const uint64_t v = linev | step(stable, 2) | step(stable, 3);
        const uint64_t d = lined | step(stable, 4) | step(stable, 7);
        const uint64_t a = linea | step(stable, 5) | step(stable, 6);
        const uint64_t next = me & h & v & d & a;
        if (next == stable) return stable;
        stable = next;
    }
}

int finalscore(uint64_t me, uint64_t opp) {
    const int mine = std::popcount(me), theirs = std::popcount(opp);
    return finaldiff(mine - theirs, 64 - mine - theirs);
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
