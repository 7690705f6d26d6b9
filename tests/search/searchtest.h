#pragma once
// Shared by the search tests: the search set-up once per process, and small helpers.
#include <mutex>
#include <string>
#include <vector>

#include "board/rules.h"
#include "nn/weights.h"
#include "search/driver.h"
#include "search/playout.h"
#include "search/tree.h"

inline void startsearch() {
    static std::once_flag once;
    std::call_once(once, [] {
        progdir = exedir();
        MCinit();
    });
}

// A board from eight rows of 'X' (black), 'O' (white) and '.' (empty).
inline Board parseboard(const std::vector<std::string>& rows) {
    Board b;
    startposition(b);
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 8; ++c) {
            char ch = rows[r][c];
            b[posof(r + 1, c + 1)] = ch == 'X' ? BLACK : ch == 'O' ? WHITE : EMPTY;
        }
    return b;
}

// Sets the shared position.
inline void setposition(const Board& b, int k, int mv) {
    board = b;
    turn = k;
    moveno = mv;
}
