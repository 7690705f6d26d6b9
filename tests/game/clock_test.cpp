// Time: the engine's budget for a move, a side's time after its moves (main time and
// overtime), the game clock's charging, and a person's time-out in the window's games.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "board/rules.h"
#include "game/clock.h"
#include "game/engine.h"
#include "gametest.h"

namespace {

// ---- The budget

// Whatever is left and however far the game is: never more than is left, never below one
// playout's worth while that much is left, never more than a quarter of it; less time left
// never gives more time.
TEST(MoveBudget, BoundedByWhatIsLeftAndShrinkingWithIt) {
    for (int empties = 0; empties <= 60; empties += 3) {
        int before = 0;
        for (int left = 0; left <= 200000; left += left < 200 ? 1 : 97) {
            const int b = movebudget(TimeLeft{left, 0, 0}, empties);
            ASSERT_GE(b, 1) << left << " ms, " << empties << " empty";
            ASSERT_LE(b, std::max(left, 1)) << left << " ms, " << empties << " empty";
            ASSERT_GE(b, std::min(left, MIN_MOVE_MS)) << left << " ms, " << empties << " empty";
            if (left >= 4 * MIN_MOVE_MS) {
                ASSERT_LE(b, left / 4) << left << " ms, " << empties << " empty";
            }
            ASSERT_GE(b, before) << left << " ms, " << empties << " empty";
            before = b;
        }
    }
    // Out of time (a flagged clock reads 0 or less): still a positive time, the least there is.
    EXPECT_EQ(movebudget(TimeLeft{-500, 0, 0}, 30), 1);
    // Early moves share the time among more moves to come than late ones.
    EXPECT_LT(movebudget(TimeLeft{60000, 0, 0}, 60), movebudget(TimeLeft{60000, 0, 0}, 20));
}

// In overtime a move has a share of its period; in main time with overtime to follow, more
// than main time alone would give, since the period takes over.
TEST(MoveBudget, Overtime) {
    struct Case {
        TimeLeft left;
        int least, most;
    } const cases[] = {
        {{0, 10000, 5}, MIN_MOVE_MS, 5000},   // a fifth of the period, less the reserve
        {{0, 10000, 1}, MIN_MOVE_MS, 5000},   // the last move of a period: at most half of it
        {{0, 30, 3}, 1, 30},                  // a nearly spent period
        {{500, 10000, 5}, 1500, 500 + 10000}, // main time nearly out: the period's share too
    };
    for (const Case& c : cases) {
        const int b = movebudget(c.left, 40);
        EXPECT_GE(b, c.least) << c.left.mainms << "/" << c.left.periodms;
        EXPECT_LE(b, c.most) << c.left.mainms << "/" << c.left.periodms;
    }
    EXPECT_GT(movebudget(TimeLeft{500, 10000, 5}, 40), movebudget(TimeLeft{500, 0, 0}, 40));
}

// A whole game of moves that each take their budget and a move's overhead more (the search's
// overrun, the reply): the side never runs out, under absolute time or overtime.
TEST(MoveBudget, AWholeGameEndsWithTimeLeft) {
    const TimeLeft controls[] = {{10000, 0, 0}, {3000, 0, 0}, {2000, 5000, 5}, {0, 3000, 10}};
    for (const TimeLeft& control : controls) {
        TimeLeft left = control;
        for (int empties = 60; empties > 0; empties -= 2) {
            const int took = movebudget(left, empties) + MOVE_OVERHEAD_MS;
            left = aftermove(left, took, control);
            ASSERT_FALSE(outoftime(left)) << control.mainms << "+" << control.periodms << "/"
                                          << control.periodmoves << " at " << empties;
        }
    }
}

TEST(MoveBudget, SolverNodesFitTheTime) {
    EXPECT_EQ(solvernodes(0), 0u);
    EXPECT_EQ(solvernodes(5), 0u); // too short to try
    EXPECT_GT(solvernodes(1000), solvernodes(100));
    EXPECT_GT(solvernodes(100), 0u);
}

// ---- A side's time after its moves

TEST(TimeAfterMoves, MainTimeThenPeriods) {
    const TimeLeft absolute{10000, 0, 0};
    const TimeLeft canadian{1000, 3000, 2};
    struct Case {
        const char* what;
        TimeLeft control, before;
        int took;
        TimeLeft after;
        bool out;
    } const cases[] = {
        {"main time", absolute, {10000, 0, 0}, 400, {9600, 0, 0}, false},
        {"main time used up", absolute, {300, 0, 0}, 300, {0, 0, 0}, true},
        {"main time overrun", absolute, {300, 0, 0}, 500, {-200, 0, 0}, true},
        {"main time, overtime to come", canadian, {1000, 3000, 2}, 400, {600, 3000, 2}, false},
        {"into the first period", canadian, {600, 3000, 2}, 1000, {0, 2600, 1}, false},
        {"main time exactly used", canadian, {600, 3000, 2}, 600, {0, 3000, 2}, false},
        {"in a period", canadian, {0, 3000, 2}, 1000, {0, 2000, 1}, false},
        {"a period's last move: a new one", canadian, {0, 2000, 1}, 1500, {0, 3000, 2}, false},
        {"a period overrun", canadian, {0, 2000, 1}, 2500, {0, -500, 1}, true},
        {"overtime from the start", TimeLeft{0, 3000, 2}, {0, 3000, 2}, 100, {0, 2900, 1}, false},
    };
    for (const Case& c : cases) {
        const TimeLeft a = aftermove(c.before, c.took, c.control);
        EXPECT_EQ(a.mainms, c.after.mainms) << c.what;
        EXPECT_EQ(a.periodms, c.after.periodms) << c.what;
        EXPECT_EQ(a.periodmoves, c.after.periodmoves) << c.what;
        EXPECT_EQ(outoftime(a), c.out) << c.what;
    }
}

// ---- The game clock

TEST(GameClock, ChargesTheSideWhoseTimeRuns) {
    GameClock c;
    EXPECT_EQ(c.left(BLACK, 0), -1); // no clock
    c.run(BLACK, 100);
    EXPECT_EQ(c.running(), 0); // nothing runs without one
    EXPECT_EQ(c.left(BLACK, 5000), -1);

    c.start(60000);
    EXPECT_EQ(c.left(BLACK, 0), 60000);
    c.run(BLACK, 1000);
    EXPECT_EQ(c.left(BLACK, 3500), 57500); // running: read as it goes
    EXPECT_EQ(c.left(WHITE, 3500), 60000);
    c.run(WHITE, 4000); // black's turn ends: charged 3 s
    EXPECT_EQ(c.left(BLACK, 9000), 57000);
    EXPECT_EQ(c.left(WHITE, 9000), 55000);
    c.halt(10000);
    EXPECT_EQ(c.left(WHITE, 99999), 54000); // halted: no longer running
    EXPECT_EQ(c.running(), 0);
    c.run(BLACK, 20000);
    EXPECT_EQ(c.left(BLACK, 200000), 0); // out of time reads 0, never less
    c.start(5000);                       // a new game
    EXPECT_EQ(c.left(BLACK, 0), 5000);
    EXPECT_EQ(c.left(WHITE, 0), 5000);
    // The tick count wraps.
    c.run(WHITE, 0xFFFFFF00u);
    EXPECT_EQ(c.left(WHITE, 0x100u), 5000 - 0x200);
}

TEST(GameClock, TextRoundsUp) {
    struct Case {
        int ms;
        const char* text;
    } const cases[] = {{300000, "5:00"},  {299001, "5:00"}, {299000, "4:59"}, {61000, "1:01"},
                       {900000, "15:00"}, {1, "0:01"},      {0, "0:00"},      {-40, "0:00"}};
    for (const Case& c : cases) EXPECT_EQ(clocktext(c.ms), c.text) << c.ms;
}

// The window's clock: a new game starts it afresh, a game that goes on keeps it, unless it is
// another time per side or a side has none left.
TEST(GameClock, WindowClockAcrossGames) {
    clockjoin(0, true);
    EXPECT_EQ(clockleft(BLACK), -1);
    EXPECT_EQ(clockline(), "");
    clockjoin(60000, true);
    EXPECT_EQ(clockleft(BLACK), 60000);
    EXPECT_EQ(clockline(), "黒 1:00  白 1:00");
    clockrun(BLACK);
    sleepms(20);
    clockhalt();
    const int black = clockleft(BLACK);
    EXPECT_LT(black, 60000);
    EXPECT_EQ(clockleft(WHITE), 60000);
    clockjoin(60000, false); // take back: the same game goes on
    EXPECT_EQ(clockleft(BLACK), black);
    clockjoin(30000, false); // another time per side
    EXPECT_EQ(clockleft(BLACK), 30000);
    clockjoin(30000, true);
    EXPECT_EQ(clockleft(WHITE), 30000);
    clockjoin(0, true);
}

// ---- Time in the window's games

class TimedGame : public Game {
  protected:
    void TearDown() override {
        Game::TearDown();
        setenginelevel(EngineLevel{});
        clockjoin(0, true);
    }
};

// A person whose time runs out loses: the game is over, the line under the board says so, and
// nothing more is played.
TEST_F(TimedGame, APersonOutOfTimeLoses) {
    setenginelevel(EngineLevel{500, 0, 300});
    startplay(Activity::game, [] {
        resetgame();
        blackhuman = 1;
        whitehuman = 1;
        sethistory({});
        gamethread();
    });
    waitidle();
    const GameHistory h = currenthistory();
    EXPECT_EQ(h.standing, Standing::over);
    EXPECT_EQ(h.timedout, BLACK);
    EXPECT_TRUE(h.plies.empty());
    EXPECT_EQ(standingline(h), "黒: 時間切れ · 黒 2 – 2 白, 白の勝ち");
    EXPECT_EQ(clockleft(BLACK), 0);
    EXPECT_EQ(clockleft(WHITE), 300); // white never had the move
    EXPECT_EQ(logsince(marker), std::vector<std::string>{"B:Please play"});
    GameHistory white = h;
    white.timedout = WHITE;
    EXPECT_EQ(standingline(white), "白: 時間切れ · 黒 2 – 2 白, 黒の勝ち");
}

// The engine plays on the clock: a game to the end, each side's clock charged for its moves,
// and neither ever runs out.
TEST_F(TimedGame, TheEngineNeverRunsOutOfTime) {
    if (THREADSANITIZED) GTEST_SKIP() << "a whole engine game";
    const int each = SANITIZED ? 20000 : 2000;
    setenginelevel(EngineLevel{500, 0, each});
    const FirstMovesGame g = firstmovesgame(18);
    startplay(Activity::game, [g] {
        board = g.b;
        turn = g.k;
        moveno = 61 - g.left;
        blackhuman = 0;
        whitehuman = 0;
        sethistory({});
        gamethread();
    });
    waitidle();
    const GameHistory h = currenthistory();
    EXPECT_EQ(h.standing, Standing::over);
    EXPECT_EQ(h.timedout, 0);
    EXPECT_TRUE(gameover(board));
    for (int k : {BLACK, WHITE}) {
        EXPECT_GT(clockleft(k), 0) << k;
        EXPECT_LT(clockleft(k), each) << k; // charged
    }
}

} // namespace
