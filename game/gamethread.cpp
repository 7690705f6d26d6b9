#include "game/gamethread.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>

#include "board/rules.h"
#include "game/activity.h"
#include "game/clock.h"
#include "game/engine.h"
#include "game/history.h"
#include "game/searchview.h"
#include "game/summary.h"
#include "game/wording.h"
#include "platform/tick.h"
#include "report/draw.h"
#include "report/report.h"
#include "search/driver.h"
#include "search/playout.h"

std::atomic<int> blackhuman{0};
std::atomic<int> whitehuman{0};
std::atomic<int> clickpos{0};
std::atomic<bool> hintrequest{false};
std::atomic<bool> legalmarks{true};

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

// The board while a person is asked: the last move marked and, when switched on, a dot on each
// of the person's legal squares. Returns whether the dots were shown.
bool drawasked(Pos mark) {
    const bool dots = legalmarks.load();
    if (!dots) {
        redraw(board, mark);
        return false;
    }
    int legal[100] = {};
    for (Pos p = FIRSTSQ; p <= LASTSQ; ++p) legal[p] = canput(board, turn, p) ? 1 : 0;
    redrawmoves(board, mark, CellNumbers(legal, 100));
    return true;
}

// What the engine knew of the move it has just played: the solver's exact margin, or the
// search's chance (a proven result as such); nothing for a book move.
Verdict engineverdict() {
    const std::optional<SearchSummary> s = takesummary();
    if (const std::optional<int> exact = lastexactscore()) return {Verdict::exact, *exact};
    if (!s) return {};
    if (s->value >= PLAYOUT_PROVEN) return {Verdict::proven, 1};
    if (s->value <= -PLAYOUT_PROVEN) return {Verdict::proven, -1};
    return {Verdict::chance, static_cast<int>(std::lround(std::clamp(s->value, 0.0, 1.0) * 100))};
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
            if (!ended) {
                addply(turn, 0);
                plainprint("%s", movestatus({turn, 0}).c_str());
            }
            turn = macroinv(turn);
            if (ended) break;
        }
        const bool human = (turn == BLACK && blackhuman) || (turn == WHITE && whitehuman);
        Pos pos = 0;
        Verdict said;
        if (human) {
            const char* message = turn == BLACK ? "B:Please play" : "W:Please play";
            // Only a click made while this person is asked counts: one made during the
            // engine's search or in an earlier game is dropped here, before the prompt.
            clickpos = 0;
            hintrequest = false; // one asked for at an earlier turn is stale too
            setstanding(Standing::waiting);
            // The hint's legend, while its numbers are on the board.
            std::string legend;
            for (;;) {
                logprint("%s", message);
                bool dots = drawasked(mark);
                clockrun(turn); // from the prompt on: the drawing's pause is not the person's
                if (!legend.empty()) statusclearif(std::exchange(legend, ""));
                while ((pos = takeclick()) == 0) {
                    if (stoprequested()) {
                        setstanding(Standing::stopped);
                        return;
                    }
                    if (clockout(turn)) {
                        timedout(turn);
                        return;
                    }
                    if (hintrequest.exchange(false)) legend = MChint();
                    if (dots != legalmarks.load()) {
                        dots = drawasked(mark);
                        if (!legend.empty()) statusclearif(std::exchange(legend, ""));
                    }
                    sleepms(100);
                }
                // An illegal click leaves the mark on the last move played.
                if (canput(board, turn, pos)) break;
                message = "Illegal move";
            }
            if (!legend.empty()) statusclearif(legend);
        } else {
            setstanding(Standing::thinking);
            redraw(board, mark);
            clockrun(turn);
            takesummary(); // a hint's search earlier on this thread tells nothing of this move
            pos = enginemove();
            said = engineverdict();
            if (stoprequested()) { // the search finished; the new command takes over
                setstanding(Standing::stopped);
                return;
            }
            if (!canput(board, turn, pos)) fatalerror("game error [%d,%d]", pos % 9, pos / 9);
        }
        clockhalt(); // the move is made: what follows is nobody's time
        mark = pos;
        putstone(board, turn, pos);
        ++moveno;
        const Ply ply{turn, pos, said};
        addply(ply.colour, ply.pos, ply.said);
        // The solver's move has no search summary: its words replace the last search's on
        // both lines, so neither tells of a search that did not choose this move.
        if (said.kind == Verdict::exact)
            statusprint("%s", movestatus(ply).c_str());
        else
            plainprint("%s", movestatus(ply).c_str());
        turn = macroinv(turn);
    }
    setstanding(Standing::over);
    const int d = discdiff(board);
    if (d == 0)
        logprint("%s", "End: Draw");
    else
        logprint("%s win %d", d > 0 ? "Black" : "White", std::abs(d));
    plainprint("終局: %s", resultwords(board).c_str());
    redraw(board, mark);
}
