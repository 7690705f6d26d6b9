#pragma once
// The rules of Reversi on a Board. canput and putstone sit inside every search playout:
// they walk the mailbox directly and rely on the wall cells to end each walk.
#include "board/board.h"

// The fatal error for a colour other than 1 or 2: "macroinv error k=%d\n".
[[noreturn]] void colourerror(int k);

// The opponent of colour k (1 or 2); any other k is a fatal error.
inline int macroinv(int k) {
    if (k != BLACK && k != WHITE) colourerror(k);
    return 3 - k;
}

// 1 if colour k may play on the playing square pos, else 0. An occupied square is 0
// before the colour is looked at.
inline int canput(const Board& b, int k, Pos pos) {
    if (b[pos] != EMPTY) return 0;
    if (k != BLACK && k != WHITE) colourerror(k);
    const int opp = 3 - k;
    for (int d : dirs) {
        if (b[pos + d] != opp) continue;
        Pos c = pos + 2 * d;
        while (b[c] == opp) c += d;
        if (b[c] == k) return 1;
    }
    return 0;
}

// Plays colour k on pos: turns every flanked run, then sets the square to k. On an occupied
// square nothing turns and the square is overwritten.
inline void putstone(Board& b, int k, Pos pos) {
    if (k != BLACK && k != WHITE) colourerror(k);
    const int opp = 3 - k;
    if (b[pos] == EMPTY) {
        for (int d : dirs) {
            if (b[pos + d] != opp) continue;
            Pos c = pos + 2 * d;
            while (b[c] == opp) c += d;
            if (b[c] != k) continue;
            for (Pos t = pos + d; t != c; t += d) b[t] = static_cast<int8_t>(k);
        }
    }
    b[pos] = static_cast<int8_t>(k);
}

// Sets b to the start position: white on D4 and E5, black on E4 and D5.
void startposition(Board& b);
// Sets the shared board to the start position; turn and moveno are the caller's.
void boardinit();
// A new game on the shared board: the start position, black to move, move 1.
void resetgame();

// True if colour k has a legal square on b; a side without one passes.
bool hasmove(const Board& b, int k);
// True when neither side has a legal square.
bool gameover(const Board& b);
// Black discs minus white discs: positive is a black win by that many, 0 a draw.
int discdiff(const Board& b);
// The empty playing squares.
int emptycount(const Board& b);
// The final score of an ended game: the disc difference diff with the empty squares given to
// the winner (a draw stays 0).
constexpr int finaldiff(int diff, int empty) {
    return diff > 0 ? diff + empty : diff < 0 ? diff - empty : 0;
}
