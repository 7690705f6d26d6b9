#pragma once
// A self-play game record for the visit-record tests: the moves of a plain game record with
// every kind of move line self-play writes (random opening plies, counts of the search's own
// choice and of a move drawn by them, proven wins and losses, the solver's moves, a stated
// pass), and the visit records it must give, worked out here from rows and columns.
#include <algorithm>
#include <string>
#include <vector>

#include "board/rules.h"
#include "tools/import.h"

// The square index of the records: 8 * row + column from the top left, both from 0.
inline int recordsquare(Pos p) { return 8 * (p / 9 - 1) + p % 9 - 1; }

// The open count the game gives a move: different on every square and on either side of the
// diagonal (a row and column mix-up shows), with a high byte from the third row on.
inline int opencount(Pos p) { return 100 * (p / 9) + p % 9; }

struct ExpectedVisits {
    Board b;         // the position
    int k;           // the side to move
    int square;      // recordsquare of the move played
    int count[64]{}; // by recordsquare
    int sum = 0;
    int drawn = 0;
    bool proven = false; // the move played took a proven win's count
};

// The game g (its opening lines random, the rest plain) as self-play would write it, and the
// visit records it gives in expected; left counts the positions with counts but no record.
inline std::string selfplaygame(const KifGame& g, std::vector<ExpectedVisits>& expected,
                                long& left) {
    std::string text;
    Board b;
    startposition(b);
    int k = BLACK;
    for (int i = 0; i < g.nmoves; ++i) {
        const Pos p = g.moves[i];
        text += std::to_string(p);
        if (p == 0) { // a pass stands alone
            text += "\n";
            k = macroinv(k);
            continue;
        }
        const int j = i - g.opening;
        if (j < 0) {
            text += " random";
        } else if (emptycount(b) <= 12) {
            text += " exact";
        } else {
            std::vector<Pos> legal; // listed from the bottom right: the order is the root's
            for (Pos q = LASTSQ; q >= FIRSTSQ; --q)
                if (isplaying(q) && canput(b, k, q)) legal.push_back(q);
            Pos other = 0; // a legal move besides the one played, 0 when none
            for (const Pos q : legal)
                if (q != p && other == 0) other = q;
            const int kind = j % 6;
            const bool drawn = kind == 1 || kind == 3;
            ExpectedVisits e{b, k, recordsquare(p)};
            e.drawn = drawn;
            text += drawn ? " drawn visits" : " visits";
            for (const Pos q : legal) {
                std::string c = std::to_string(opencount(q));
                if (kind == 2 && q == p) // proven won: the move played takes every count
                    c = "w";
                else if (kind == 2 && j % 12 == 8) // only losses beside it: a count of 1
                    c = "l";
                else if (kind == 2 && q == other) // another win beside it
                    c = "w";
                else if (kind == 3 && q == other) // a loss counts 0
                    c = "l";
                else if (kind == 4 && (other ? q == other : q == p)) // a win elsewhere
                    c = other ? "w" : "l";
                else if (kind == 5) // every move lost
                    c = "l";
                text += " " + std::to_string(q) + ":" + c;
                if (c != "w" && c != "l") {
                    e.count[recordsquare(q)] = opencount(q);
                    e.sum += opencount(q);
                }
            }
            if (kind == 2) {
                std::fill(std::begin(e.count), std::end(e.count), 0);
                e.sum = std::max(e.sum, 1);
                e.count[e.square] = e.sum;
                e.proven = true;
            } else if (kind == 4 && other) {
                std::fill(std::begin(e.count), std::end(e.count), 0);
            }
            if (e.count[e.square] > 0)
                expected.push_back(e);
            else
                ++left;
        }
        text += "\n";
        putstone(b, k, p);
        k = macroinv(k);
    }
    const int r = g.result;
    return text + "R" + (r > 0 ? "+" : "") + std::to_string(r) + "\n";
}
