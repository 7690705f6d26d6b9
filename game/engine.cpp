#include "game/engine.h"

#include "board/rules.h"
#include "endgame/solve.h"
#include "platform/tick.h"
#include "report/report.h"
#include "search/driver.h"

std::atomic<bool> exactendgame{false};

namespace {
thread_local std::optional<int> lastexact;
}

std::optional<int> lastexactscore() { return lastexact; }

Pos MCgametop() { return MCsearch(SearchRoot{board, turn, moveno}); }

Pos enginemove() {
    lastexact.reset();
    if (exactendgame.load() && emptycount(board) <= ENDGAME_FROM) {
        const uint32_t t0 = tickcount();
        const EndResult r = endsolve(board, turn, -64, 64, ENDGAME_NODES);
        if (r.complete && r.move != 0) {
            logprint("Exact: %s %+d (%u ms)", squarename(r.move).c_str(), r.score,
                     static_cast<unsigned>(tickcount() - t0));
            lastexact = r.score;
            return r.move;
        }
    }
    return MCgametop();
}
