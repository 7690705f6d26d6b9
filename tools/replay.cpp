#include "tools/replay.h"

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
    char line[1024];
    while (std::fgets(line, sizeof line, f)) {
        redraw(board, last);
        const int v = leadingint(line);
        // A number that names no playing square is a pass: putstone needs a playing square.
        last = isplaying(v) ? v : 0;
        if (last != 0) putstone(board, turn, last);
        turn = macroinv(turn);
    }
    std::fclose(f);
}

void kifReplay() {
    const std::string path = openfile();
    if (!path.empty()) kifReplayfile(path);
}
