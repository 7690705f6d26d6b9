#include "game/gamethread.h"

#include <cstdlib>

#include "board/rules.h"
#include "game/activity.h"
#include "game/clock.h"
#include "game/engine.h"
#include "game/history.h"
#include "game/searchview.h"
#include "platform/tick.h"
#include "report/draw.h"
#include "report/report.h"
#include "search/driver.h"

std::atomic<int> blackhuman{0};
std::atomic<int> whitehuman{0};
std::atomic<int> clickpos{0};
std::atomic<bool> hintrequest{false};

namespace {

// The history goes on from the shared position when it ends there (take back, an opened
// game); otherwise the game starts a history of its own from the shared position. True for a
// history of its own (a new game).
bool joinhistory() {
    GameHistory h = currenthistory();
    const GamePosition at = lastposition(h);
    const bool fresh = h.standing == Standing::none || at.board != board || at.turn != turn;
    if (fresh) {
        h = GameHistory{};
        h.start = board;
        h.startturn = turn;
        h.startmoveno = moveno;
    }
    h.blackhuman = blackhuman != 0;
    h.whitehuman = whitehuman != 0;
    h.standing = Standing::thinking;
    h.timedout = 0;
    sethistory(h);
    return fresh;
}

// A person whose time ran out loses: the game is over there.
void timedout(int colour) {
    GameHistory h = currenthistory();
    h.timedout = colour;
    h.standing = Standing::over;
    sethistory(h);
}

} // namespace

void gamethread() {
    Pos mark = 0;
    clockjoin(enginelevel().msPerGame, joinhistory());
    const ClockHaltOnExit halt;
    for (;;) {
        if (stoprequested()) {
            setstanding(Standing::stopped);
            return;
        }
        if (!hasmove(board, turn)) { // a silent pass (the line under the board shows it)
            const bool ended = !hasmove(board, macroinv(turn));
            if (!ended) addply(turn, 0);
            turn = macroinv(turn);
            if (ended) break;
        }
        const bool human = (turn == BLACK && blackhuman) || (turn == WHITE && whitehuman);
        Pos pos = 0;
        if (human) {
            const char* message = turn == BLACK ? "B:Please play" : "W:Please play";
            // Only a click made while this person is asked counts: one made during the
            // engine's search or in an earlier game is dropped here, before the prompt.
            clickpos = 0;
            hintrequest = false; // one asked for at an earlier turn is stale too
            setstanding(Standing::waiting);
            for (;;) {
                logprint("%s", message);
                redraw(board, mark);
                clockrun(turn); // from the prompt on: the drawing's pause is not the person's
                while ((pos = takeclick()) == 0) {
                    if (stoprequested()) {
                        setstanding(Standing::stopped);
                        return;
                    }
                    if (clockout(turn)) {
                        timedout(turn);
                        return;
                    }
                    if (hintrequest.exchange(false)) MChint();
                    sleepms(100);
                }
                mark = pos;
                if (canput(board, turn, pos)) break;
                message = "Illegal move";
            }
        } else {
            setstanding(Standing::thinking);
            redraw(board, mark);
            clockrun(turn);
            pos = enginemove();
            if (stoprequested()) { // the search finished; the new command takes over
                setstanding(Standing::stopped);
                return;
            }
            if (!canput(board, turn, pos)) fatalerror("game error [%d,%d]", pos % 9, pos / 9);
            mark = pos;
        }
        clockhalt(); // the move is made: what follows is nobody's time
        putstone(board, turn, pos);
        ++moveno;
        addply(turn, pos);
        turn = macroinv(turn);
    }
    setstanding(Standing::over);
    const int d = discdiff(board);
    if (d == 0)
        logprint("%s", "End: Draw");
    else
        logprint("%s win %d", d > 0 ? "Black" : "White", std::abs(d));
    redraw(board, mark);
}
