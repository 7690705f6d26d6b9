// The game thread: the result lines, a silent pass, and the fatal error for an illegal engine
// move. (Games started by the buttons and played by clicks: the play command tests.)
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "board/rules.h"
#include "exactscore.h"
#include "game/activity.h"
#include "game/engine.h"
#include "game/gamethread.h"
#include "gametest.h"
#include "nn/weights.h"
#include "platform/event.h"
#include "platform/tick.h"
#include "report/report.h"
#include "search/driver.h"
#include "testboard.h"
#include "testscale.h"

namespace {

// Start a game in a set position (the way a command would, after the position is set).
void playfrom(const Board& b, int k, int human) {
    startplay(Activity::game, [b, k, human] {
        board = b;
        turn = k;
        moveno = 40;
        blackhuman = human;
        whitehuman = human;
        gamethread();
    });
}

// The window's engine searches the shared position, turn and move number with the default
// search, and leaves that position's tree behind for the inspection commands.
TEST_F(Game, EngineSearchesTheSharedPosition) {
    // Black's only move is C1; White has none.
    const Board b = parseboard({"XO......", "........", "........", "........", "........",
                                "........", "........", "........"});
    setposition(b, BLACK, 30);
    EXPECT_EQ(MCgametop(), posof(1, 3));
    EXPECT_NE(MCfind(MChash, MChashkey(b, BLACK)), nullptr);
    EXPECT_TRUE(statustext().starts_with("30手 黒番 po")) << statustext();
    EXPECT_EQ(board, b); // read, not changed
    EXPECT_EQ(turn.load(), BLACK);
    setposition(b, WHITE, 30);
    EXPECT_EQ(MCgametop(), 0);
    // The opening rule reads the shared move number: D3 at move 1 whatever the side.
    Board start;
    startposition(start);
    setposition(start, WHITE, 1);
    EXPECT_EQ(MCgametop(), 31);
}

TEST_F(Game, ResultLines) {
    struct Case {
        std::vector<std::string> rows;
        const char* want;
    } cases[] = {
        {std::vector<std::string>(8, "XXXXOOOO"), "End: Draw"},
        {{"XXXXXXXX", "XXXXXXXX", "XXXXXXXX", "XXXXXXXX", "XXXXXXXX", "OOOOOOOO", "OOOOOOOO",
          "OOOOOOOO"},
         "Black win 16"},
        {{"X.......", "........", "........", "........", "........", "........", "........",
          "OO......"},
         "White win 1"},
    };
    for (const Case& c : cases) {
        logprint("%s", marker.c_str());
        playfrom(parseboard(c.rows), BLACK, 1);
        waitidle();
        EXPECT_EQ(logsince(marker), std::vector<std::string>{c.want});
    }
}

TEST_F(Game, PassIsSilent) {
    // Black to move has none; white has, and plays by click.
    Board b = parseboard({"XOO.....", "........", "........", "........", "........", "........",
                          "........", "........"});
    playfrom(b, WHITE, 1);
    ASSERT_TRUE(eventually([&] { return !logsince(marker).empty(); }));
    EXPECT_EQ(logsince(marker)[0], "B:Please play"); // white passed without a word
    clickpos = posof(1, 4);                          // what a click on the square leaves
    waitidle();
    EXPECT_EQ(logsince(marker).back(), "Black win 4");
}

TEST(GameDeathTest, IllegalEngineMoveIsFatal) {
    // A process of its own: a forked one would have no search workers once this one has them.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            engineatwhitesfirstmove();
            blackhuman = 0;
            whitehuman = 0;
            gamethread();
        },
        ::testing::ExitedWithCode(1), "game error \\[4,3\\]");
}

} // namespace

namespace {

// With the exact solver switched on, the engine plays an exact best move late in the game and
// logs it; switched off (as at start), it searches.
TEST_F(Game, ExactSolverPlaysTheBestMoveWhenSwitchedOn) {
    EXPECT_FALSE(exactendgame.load());
    // Eight empty squares; black to move.
    const Board b = parseboard({"XXXXXXXX", "XOOOOOOX", "XOXXXXOX", "XOX..XOX", "XOX..XOX",
                                "XOXXXXOX", "XOOOOO..", "XXXXXX.."});
    board = b;
    turn = BLACK;
    moveno = 53;
    ASSERT_TRUE(hasmove(board, BLACK));
    exactendgame = true;
    logprint("%s", marker.c_str());
    const Pos m = enginemove();
    exactendgame = false;
    ASSERT_TRUE(canput(b, BLACK, m));
    Board after = b;
    putstone(after, BLACK, m);
    EXPECT_EQ(-exactscore(after, WHITE), exactscore(b, BLACK));
    const std::vector<std::string> log = logsince(marker);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].rfind("Exact: ", 0), 0u) << log[0];
    board = b;
    EXPECT_TRUE(canput(b, BLACK, enginemove())); // the search's move
    EXPECT_TRUE(logsince(marker).size() == 1u);
}

} // namespace
