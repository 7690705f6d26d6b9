/*
 * Turns position lines into solved labels: each line is parsed onto a mailbox board, solved over
 * the full score window, and echoed with its score and move or with a "?" reason.
 */
#include "endgame/labels.h"

#include <cstdio>

#include "board/rules.h"
#include "endgame/solve.h"

bool squaresboard(const std::string& line, Board& b) {
    if (line.size() < 64) return false;
    // The loop below writes only the 64 playing squares, so the wall cells that gameover's walks
    // stop at must come from here.
    startposition(b);
    for (int sq = 0; sq < 64; ++sq) {
        const char c = line[sq];
        if (c != 'X' && c != 'O' && c != '-') return false;
        b[posofsq(sq)] = c == 'X' ? BLACK : c == 'O' ? WHITE : EMPTY;
    }
    return true;
}

std::string exactlabel(const std::string& line, uint64_t maxnodes) {
    Board b;
    // Text after a space or carriage return at index 66 is accepted but dropped from the answer.
    const bool ok = squaresboard(line, b) && line.size() >= 66 && line[64] == ' ' &&
                    (line[65] == 'X' || line[65] == 'O') &&
                    (line.size() == 66 || line[66] == ' ' || line[66] == '\r');
    if (!ok) return "? not a position: 64 squares of X, O or -, a space, and X or O to move";
    const std::string position = line.substr(0, 66);
    const int k = line[65] == 'X' ? BLACK : WHITE;
    const EndResult r = endsolve(b, k, -64, 64, maxnodes);
    if (!r.complete) return position + " ? too many empty squares to solve";
    char score[8];
    std::snprintf(score, sizeof score, "%+d", r.score);
    std::string move = "end";
    // Move 0 means either a pass or a finished game; gameover tells them apart.
    if (r.move) {
        move = squarename(r.move);
    } else if (!gameover(b)) {
        move = "pass";
    }
    return position + " " + score + " " + move;
}

int exactlabels(std::istream& in, std::ostream& out, uint64_t maxnodes) {
    int refused = 0;
    for (std::string line; std::getline(in, line);) {
        const std::string answer = exactlabel(line, maxnodes);
        refused += answer.find('?') != std::string::npos;
        // Flushed per line, so a caller on a pipe can read each answer before sending more.
        out << answer << '\n' << std::flush;
    }
    return refused;
}
