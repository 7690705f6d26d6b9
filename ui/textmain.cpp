// Until the window exists, the program shows the start position and the legal squares of
// the side to move as text.
#include <cstdio>

#include "board/rules.h"

int main() {
    boardinit();
    turn = BLACK;
    moveno = 1;
    std::printf("  A B C D E F G H\n");
    for (int row = 1; row <= 8; ++row) {
        std::printf("%d", row);
        for (int col = 1; col <= 8; ++col) {
            Pos p = posof(row, col);
            char c = board[p] == BLACK        ? 'X'
                     : board[p] == WHITE      ? 'O'
                     : canput(board, turn, p) ? '*'
                                              : '.';
            std::printf(" %c", c);
        }
        std::printf("\n");
    }
    std::printf("Black to move, move %d. Legal:", moveno);
    for (Pos p = FIRSTSQ; p <= LASTSQ; ++p)
        if (canput(board, turn, p)) std::printf(" %c%d", 'A' + p % 9 - 1, p / 9);
    std::printf("\n");
    return 0;
}
