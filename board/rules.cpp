/*
 * Sets up positions and answers whole-board questions by scanning cells 10..80; only boardinit and
 * resetgame write the shared state.
 */
#include "board/rules.h"

#include "report/report.h"

Board board{};
std::atomic<int> turn{0};
std::atomic<int> moveno{0};

void colourerror(int k) { fatalerror("macroinv error k=%d\n", k); }

void startposition(Board& b) {
    b.fill(WALL);
    for (int row = 1; row <= 8; ++row)
        for (int col = 1; col <= 8; ++col) b[posof(row, col)] = EMPTY;
    // Cell 40 is row 4, column 4 (4 * 9 + 4), so d4.
    b[40] = WHITE;
    b[41] = BLACK;
    b[49] = BLACK;
    b[50] = WHITE;
}

void boardinit() { startposition(board); }

void resetgame() {
    // The cells come before the atomic stores, so a thread that reads the new turn sees the new
    // board.
    boardinit();
    turn = BLACK;
    moveno = 1;
}

bool hasmove(const Board& b, int k) {
    for (Pos p = FIRSTSQ; p <= LASTSQ; ++p)
        if (canput(b, k, p)) return true;
    return false;
}

bool gameover(const Board& b) { return !hasmove(b, BLACK) && !hasmove(b, WHITE); }

int emptycount(const Board& b) {
    int n = 0;
    for (Pos p = FIRSTSQ; p <= LASTSQ; ++p) n += isplaying(p) && b[p] == EMPTY;
    return n;
}

int discdiff(const Board& b) {
    int d = 0;
    for (Pos p = FIRSTSQ; p <= LASTSQ; ++p) d += (b[p] == BLACK) - (b[p] == WHITE);
    return d;
}
