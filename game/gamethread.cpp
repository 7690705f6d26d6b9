#include "game/gamethread.h"

#include <cstdlib>

#include "board/rules.h"
#include "game/activity.h"
#include "game/engine.h"
#include "platform/tick.h"
#include "report/draw.h"
#include "report/report.h"
#include "search/driver.h"

std::atomic<int> blackhuman{0};
std::atomic<int> whitehuman{0};
std::atomic<int> clickpos{0};

void gamethread() {
    Pos mark = 0;
    for (;;) {
        if (stoprequested()) return;
        if (!hasmove(board, turn)) { // a silent pass
            turn = macroinv(turn);
            if (!hasmove(board, turn)) break;
        }
        const bool human = (turn == BLACK && blackhuman) || (turn == WHITE && whitehuman);
        Pos pos = 0;
        if (human) {
            const char* message = turn == BLACK ? "B:Please play" : "W:Please play";
            for (;;) {
                logprint("%s", message);
                redraw(board, mark);
                while ((pos = takeclick()) == 0) {
                    if (stoprequested()) return;
                    sleepms(100);
                }
                mark = pos;
                if (canput(board, turn, pos)) break;
                message = "Illegal move";
            }
        } else {
            redraw(board, mark);
            pos = enginemove();
            if (stoprequested()) return; // the search finished; the new command takes over
            if (!canput(board, turn, pos)) fatalerror("game error [%d,%d]", pos % 9, pos / 9);
            mark = pos;
        }
        putstone(board, turn, pos);
        ++moveno;
        turn = macroinv(turn);
    }
    const int d = discdiff(board);
    if (d == 0)
        logprint("%s", "End: Draw");
    else
        logprint("%s win %d", d > 0 ? "Black" : "White", std::abs(d));
    redraw(board, mark);
}
