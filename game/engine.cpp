#include "game/engine.h"

#include <algorithm>
#include <mutex>

#include "board/rules.h"
#include "endgame/solve.h"
#include "game/clock.h"
#include "platform/tick.h"
#include "report/report.h"
#include "search/driver.h"

std::atomic<bool> exactendgame{false};

namespace {

std::mutex levellock; // a leaf lock
EngineLevel level;
thread_local std::optional<int> lastexact; // the solver's score of this thread's last move

} // namespace

void setenginelevel(const EngineLevel& l) {
    std::lock_guard<std::mutex> g(levellock);
    level = l;
}

EngineLevel enginelevel() {
    std::lock_guard<std::mutex> g(levellock);
    return level;
}

std::optional<int> lastexactscore() { return lastexact; }

Pos MCgametop() { return MCsearch(SearchRoot{board, turn, moveno}); }

Pos enginemove() {
    const uint32_t t0 = tickcount();
    const EngineLevel l = enginelevel();
    // The time this move may take: from the game's clock, else the level's time per move;
    // 0: the playouts.
    const int onclock = clockleft(turn);
    const int budget =
        onclock >= 0 ? movebudget(TimeLeft{onclock, 0, 0}, emptycount(board)) : l.msPerMove;
    lastexact.reset();
    if (exactendgame.load() && emptycount(board) <= ENDGAME_FROM) {
        const uint64_t nodes =
            onclock >= 0 ? std::min(ENDGAME_NODES, solvernodes(budget / 2)) : ENDGAME_NODES;
        const EndResult r =
            nodes > 0 ? endsolve(board, turn, -64, 64, nodes) : EndResult{0, 0, 0, false};
        if (r.complete && r.move != 0) {
            logprint("Exact: %s %+d (%u ms)", squarename(r.move).c_str(), r.score,
                     static_cast<unsigned>(tickcount() - t0));
            lastexact = r.score;
            return r.move;
        }
    }
    // Only this thread searches now, so the search's settings may change for this move. On the
    // clock the search has what the solver left; a time per move is the search's own.
    const int saved = MClimitsetting;
    if (l.playouts != EngineLevel{}.playouts) MClimitsetting = l.playouts;
    const int spent = static_cast<int>(tickcount() - t0);
    MCtimesetting = onclock >= 0 ? std::max(MIN_MOVE_MS, budget - spent) : budget;
    const Pos m = MCgametop();
    // The hint and the inspection commands search the search's own count.
    MCtimesetting = 0;
    MClimitsetting = saved;
    return m;
}
