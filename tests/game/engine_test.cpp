// The window's engine at its level: the playouts of a level, a time per move, the game clock's
// budget for the search and for the exact solver.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "board/rules.h"
#include "game/clock.h"
#include "game/engine.h"
#include "gametest.h"
#include "search/search.h"
#include "search/workers.h"

namespace {

class Level : public Game {
  protected:
    void SetUp() override {
        Game::SetUp();
        const FirstMovesGame g = firstmovesgame(40);
        setposition(g.b, g.k, 61 - g.left);
    }
    void TearDown() override {
        Game::TearDown();
        setenginelevel(EngineLevel{});
        clockjoin(0, true);
        exactendgame = false;
    }
    // The playouts of the summary on the status line.
    static int playouts() {
        std::smatch m;
        const std::string s = statustext();
        return std::regex_search(s, m, std::regex(" po(\\d+) ")) ? std::stoi(m[1]) : -1;
    }
    // An engine move on the shared position: legal, and how long it took.
    static int timedmove() {
        const Board before = board;
        const uint32_t t0 = tickcount();
        const Pos m = enginemove();
        const int took = static_cast<int>(tickcount() - t0);
        EXPECT_TRUE(canput(before, turn, m));
        return took;
    }
};

// A level's playouts rule the engine's next move and no other search; the default level
// leaves the search's own count.
TEST_F(Level, PlayoutsOfTheLevel) {
    const int own = MClimitsetting;
    struct Case {
        EngineLevel level;
        int playouts;
    } const cases[] = {
        {{SANITIZED ? 10 : 100, 0, 0}, SANITIZED ? 10 : 100}, {{7, 0, 0}, 7}, {EngineLevel{}, own}};
    for (const Case& c : cases) {
        setenginelevel(c.level);
        EXPECT_EQ(enginelevel(), c.level);
        timedmove();
        EXPECT_GE(playouts(), c.playouts) << c.level.playouts;
        EXPECT_LT(playouts(), c.playouts + MC_THREADS) << c.level.playouts;
        EXPECT_EQ(MClimitsetting, own); // the hint and the inspections keep their count
        EXPECT_EQ(MCtimesetting, 0);
    }
}

// A time per move: the search runs for it whatever the playouts, then searches by playouts
// again.
TEST_F(Level, TimePerMove) {
    const int ms = SANITIZED ? 800 : 250;
    setenginelevel(EngineLevel{1, ms, 0});
    const int took = timedmove();
    EXPECT_GE(took, ms);
    EXPECT_LE(took, ms + 1000);
    EXPECT_GT(playouts(), MC_THREADS);
    EXPECT_EQ(MCtimesetting, 0);
}

// On the game clock the engine takes what the budget gives for the time its side has left.
TEST_F(Level, TheClockGivesTheSearchItsBudget) {
    const int each = SANITIZED ? 30000 : 6000;
    clockjoin(each, true);
    const int budget = movebudget(TimeLeft{each, 0, 0}, emptycount(board));
    ASSERT_GT(budget, 100);
    const int took = timedmove();
    EXPECT_GE(took, budget - 2);
    EXPECT_LE(took, budget + 1000);
    EXPECT_EQ(MCtimesetting, 0);
}

// The exact solver plays on the clock when the time allows a solve, and is left out when the
// clock is nearly spent (the search answers at once instead).
TEST_F(Level, TheSolverOnTheClock) {
    const Board b = parseboard({"XXXXXXXX", "XOOOOOOX", "XOXXXXOX", "XOX..XOX", "XOX..XOX",
                                "XOXXXXOX", "XOOOOO..", "XXXXXX.."});
    exactendgame = true;
    struct Case {
        int clock;
        bool solved;
    } const cases[] = {{60000, true}, {15, false}};
    for (const Case& c : cases) {
        setposition(b, BLACK, 53);
        clockjoin(c.clock, true);
        logprint("%s", marker.c_str());
        timedmove();
        const std::vector<std::string> log = logsince(marker);
        EXPECT_EQ(log.size() == 1 && log[0].starts_with("Exact: "), c.solved) << c.clock;
    }
}

} // namespace
