#include "game/selffight.h"

#include <cstdint>

#include "board/rules.h"
#include "game/activity.h"
#include "game/engine.h"
#include "game/history.h"
#include "platform/tick.h"
#include "report/draw.h"
#include "report/report.h"
#include "search/driver.h"

void scoregame(MatchScore& s, int a, int d, int timeA, int timeB) {
    if (d != 0) {
        const int winner = d > 0 ? BLACK : WHITE;
        if (winner == a)
            ++s.wins;
        else
            ++s.losses;
    }
    s.totalA += timeA;
    s.totalB += timeB;
    // Before any decided game the rate is 0/0 and prints as the division gives it.
    logprint("%d勝 %d敗 勝率%5.3f", s.wins, s.losses,
             static_cast<double>(s.wins) / (s.wins + s.losses));
    logprint("time=%d %d 積算%4.2f倍", timeA, timeB, static_cast<double>(s.totalA) / s.totalB);
}

bool matchgame(int a, int& timeA, int& timeB) {
    for (;;) {
        if (stoprequested()) return false;
        if (!hasmove(board, turn)) { // a pass: moveno stays
            const bool ended = !hasmove(board, macroinv(turn));
            if (!ended) addply(turn, 0);
            turn = macroinv(turn);
            if (ended) return true;
        }
        const uint32_t t0 = tickcount();
        const Pos pos = MCgametop();
        const int ms = static_cast<int>(tickcount() - t0);
        (turn == a ? timeA : timeB) += ms;
        if (stoprequested()) return false; // the search finished; the new command takes over
        // 0 (no move) lands on a wall cell and fails like an occupied square.
        if (pos < 0 || pos >= 100 || !canput(board, turn, pos)) fatalerror("self_fight error");
        putstone(board, turn, pos);
        ++moveno;
        addply(turn, pos);
        turn = macroinv(turn);
        redraw(board, pos); // the board follows the game, as the lines under it do
    }
}

void selfFight(int games) {
    MatchScore s;
    int a = BLACK;
    for (int game = 1; game <= games; ++game) {
        resetgame();
        // The line under the board follows each game of the match like any engine game.
        GameHistory h;
        h.start = board;
        h.standing = Standing::thinking;
        sethistory(h);
        redraw(board, 0);
        plainprint("自己対戦: %d 局目 (A は%s)", game, a == BLACK ? "黒" : "白");
        logprint("自己対戦 %s", a == BLACK ? "黒番" : "白番");
        int timeA = 0, timeB = 0;
        if (!matchgame(a, timeA, timeB)) {
            setstanding(Standing::stopped);
            return;
        }
        setstanding(Standing::over);
        if (stoprequested()) return;
        scoregame(s, a, discdiff(board), timeA, timeB);
        a = macroinv(a);
    }
    logprint("=== end ===");
}
