#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "board/rules.h"
#include "game/activity.h"
#include "game/gamethread.h"
#include "gametest.h"
#include "nn/weights.h"
#include "platform/event.h"
#include "platform/tick.h"
#include "report/report.h"
#include "search/driver.h"
#include "testboard.h"
#include "testscale.h"
#include "ui/commands.h"

namespace {

// The pixel at the centre of a square.
void clicksquare(Pos p) { boardclick(140 + 40 * (p % 9) + 20, 40 + 40 * (p / 9) + 20); }

class Game : public ::testing::Test {
  protected:
    void SetUp() override {
        startengine();
        stopactivity();
        MClimitsetting = SANITIZED ? 3 : 30;
        clickpos = 0;
        static int n = 0;
        marker = "---- test " + std::to_string(++n);
        logprint("%s", marker.c_str());
    }
    void TearDown() override { stopactivity(); }
    std::string marker;
};

TEST(BoardClick, PixelsToSquares) {
    struct Case {
        int x, y, pos;
    } cases[] = {{180, 80, 10}, {499, 399, 80}, {500, 200, 0}, {179, 200, 0},
                 {300, 79, 0},  {300, 400, 0},  {219, 80, 10}, {220, 119, 11},
                 {-50, -50, 0}, {0, 0, 0},      {320, 180, 31}};
    for (const Case& c : cases) {
        clickpos = 77;
        boardclick(c.x, c.y);
        EXPECT_EQ(clickpos.load(), c.pos) << c.x << "," << c.y;
    }
}

TEST_F(Game, HumanAgainstHumanByClicks) {
    playcommand(1006); // "human"
    ASSERT_TRUE(eventually([&] { return !logsince(marker).empty(); }));
    EXPECT_EQ(logsince(marker), std::vector<std::string>{"B:Please play"});
    clicksquare(40); // occupied
    ASSERT_TRUE(eventually([&] { return logsince(marker).size() == 2; }));
    EXPECT_EQ(logsince(marker)[1], "Illegal move");
    clicksquare(31); // D3
    ASSERT_TRUE(eventually([&] { return logsince(marker).size() == 3; }));
    EXPECT_EQ(logsince(marker)[2], "W:Please play");
    EXPECT_EQ(board[31], BLACK);
    EXPECT_EQ(board[40], BLACK);
    EXPECT_EQ(turn, WHITE);
    EXPECT_EQ(moveno, 2);
}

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
    clicksquare(posof(1, 4));
    waitidle();
    EXPECT_EQ(logsince(marker).back(), "Black win 4");
}

TEST_F(Game, EngineAgainstEngineLogsOnlyTheResult) {
    if (THREADSANITIZED) GTEST_SKIP() << "a whole engine game";
    playcommand(1005); // "CPU"
    waitidle();
    std::vector<std::string> lines = logsince(marker);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0] == "End: Draw" || lines[0].find(" win ") != std::string::npos) << lines[0];
    EXPECT_TRUE(gameover(board));
    EXPECT_NE(statustext().find("po"), std::string::npos);
}

TEST_F(Game, NewGameEndsTheOneWaitingForAClick) {
    playcommand(1007); // human black
    ASSERT_TRUE(eventually([&] { return logsince(marker).size() == 1; }));
    playcommand(1006); // human both: the waiting game ends, a new one asks again
    ASSERT_TRUE(eventually([&] { return logsince(marker).size() == 2; }));
    EXPECT_EQ(logsince(marker), (std::vector<std::string>{"B:Please play", "B:Please play"}));
    EXPECT_EQ(running(), Activity::game);
    clicksquare(31);
    ASSERT_TRUE(eventually([&] { return logsince(marker).size() == 3; }));
    EXPECT_EQ(logsince(marker)[2], "W:Please play"); // white is human now: one game only
}

TEST_F(Game, EditingAddsAndRemovesDiscs) {
    boardinit();
    turn = BLACK;
    moveno = 1;
    playcommand(1020); // black discs
    sleepms(50);
    // Each click is taken once the editing waits again (a click during its redraw is dropped).
    auto click = [](Pos p, int discs) {
        clicksquare(p);
        ASSERT_TRUE(eventually([&] { return moveno == discs; }));
        sleepms(50);
    };
    click(10, 5); // empty: a black disc
    EXPECT_EQ(board[10], BLACK);
    click(40, 4); // a white disc: emptied, not recoloured
    EXPECT_EQ(board[40], EMPTY);
    click(10, 3);
    EXPECT_EQ(board[10], EMPTY);
    EXPECT_EQ(turn, BLACK);
    waitidle(); // three seconds without a click
    EXPECT_EQ(logsince(marker), std::vector<std::string>{"黒石セット終了"});
    playcommand(1021);
    waitidle();
    EXPECT_EQ(logsince(marker).back(), "白石セット終了");
}

TEST_F(Game, FlipTurnLogsTheSideToMove) {
    turn = BLACK;
    playcommand(1022);
    playcommand(1022);
    EXPECT_EQ(logsince(marker), (std::vector<std::string>{"白番", "黒番"}));
    EXPECT_EQ(turn, BLACK);
}

TEST_F(Game, ToolsAndPlayCommandsDoNotOverlap) {
    AutoEvent release;
    ASSERT_TRUE(starttool("shuffle", [&] { release.wait(); }));
    EXPECT_FALSE(starttool("make", [] {}));
    playcommand(1005);
    playcommand(1022);
    EXPECT_EQ(logsince(marker),
              (std::vector<std::string>{"*** shuffle is running", "*** shuffle is running",
                                        "*** shuffle is running"}));
    release.set();
    waitidle();
    playcommand(1006);
    ASSERT_TRUE(eventually([&] { return logsince(marker).size() == 4; }));
    EXPECT_FALSE(starttool("make", [] {}));
    EXPECT_EQ(logsince(marker).back(), "*** a game is running");
}

TEST(GameDeathTest, IllegalEngineMoveIsFatal) {
    // At move 1 the engine's opening rule names D3 whatever the side: not legal for white.
    EXPECT_EXIT(
        {
            progdir = exedir();
            MCinit();
            MClimitsetting = 5;
            boardinit();
            turn = WHITE;
            moveno = 1;
            blackhuman = 0;
            whitehuman = 0;
            gamethread();
        },
        ::testing::ExitedWithCode(1), "game error \\[4,3\\]");
}

} // namespace
