#pragma once
// Helpers shared by the tests: boards written as text, and the log read back as lines.
#include <string>
#include <vector>

#include <algorithm>

#include "board/rules.h"
#include "report/draw.h"
#include "report/report.h"

// A board from eight rows of 'X' (black), 'O' (white) and '.' (empty).
inline Board parseboard(const std::vector<std::string>& rows) {
    Board b;
    startposition(b);
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 8; ++c) {
            const char ch = rows[r][c];
            b[posof(r + 1, c + 1)] = ch == 'X' ? BLACK : ch == 'O' ? WHITE : EMPTY;
        }
    return b;
}

// A game of first legal moves (square order; a side without a move passes), stopped at the
// given number of empty squares or at its end: the board, the side to move, the empty squares.
struct FirstMovesGame {
    Board b;
    int k = BLACK, left = 60;
};
inline FirstMovesGame firstmovesgame(int empties) {
    FirstMovesGame g;
    startposition(g.b);
    while (g.left > empties && !gameover(g.b)) {
        for (Pos p = FIRSTSQ; p <= LASTSQ; ++p)
            if (canput(g.b, g.k, p)) {
                putstone(g.b, g.k, p);
                --g.left;
                break;
            }
        g.k = macroinv(g.k);
        if (!hasmove(g.b, g.k)) g.k = macroinv(g.k);
    }
    return g;
}

// The cells a canvas was given, as a Board.
inline Board boardof(BoardCells cells) {
    Board b;
    std::copy(cells.begin(), cells.end(), b.begin());
    return b;
}

// The log lines written since the marker line was logged.
inline std::vector<std::string> logsince(const std::string& marker) {
    std::string t = logtext();
    size_t at = t.rfind(marker + "\r\n");
    std::vector<std::string> out;
    if (at == std::string::npos) return out;
    at += marker.size() + 2;
    for (size_t e; (e = t.find("\r\n", at)) != std::string::npos; at = e + 2)
        out.push_back(t.substr(at, e - at));
    return out;
}
