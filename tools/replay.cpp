#include "tools/replay.h"

#include <algorithm>
#include <cstdio>

#include "board/rules.h"
#include "report/draw.h"
#include "report/inputbox.h"
#include "report/modal.h"
#include "report/report.h"

void kifReplayfile(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "r");
    if (!f) {
        logprint("*** open error %s", path.c_str());
        return;
    }
    resetgame();
    Pos last = 0;
    int next = turn; // the side after the last disc placed
    char line[1024];
    while (std::fgets(line, sizeof line, f)) {
        redraw(board, last);
        const int v = leadingint(line);
        // A number that names no playing square is a pass: putstone needs a playing square.
        last = isplaying(v) ? v : 0;
        if (last != 0) {
            putstone(board, turn, last);
            next = macroinv(turn);
        }
        turn = macroinv(turn);
    }
    std::fclose(f);
    // The position shown is the one the other commands take up (the inspections search it): a
    // last move is drawn too, and the side to move and the move number are the position's own.
    // A result line or a pass after the last disc hands nothing over; a side without a move
    // passes.
    if (last != 0) redraw(board, last);
    turn = next;
    if (!hasmove(board, turn) && hasmove(board, macroinv(turn))) turn = macroinv(turn);
    // Each move adds one disc to the start position's four.
    moveno = std::max(1, 64 - emptycount(board) - 3);
}

void kifReplay() {
    const std::string path = openfile();
    if (!path.empty()) kifReplayfile(path);
}
