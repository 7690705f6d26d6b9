// The self-play match: A's record and the times after each game, the end of the match, a pass
// in a match game, and the fatal error for an illegal engine move. (The match from its button
// and stopped by a play command: the play command tests.)
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "board/rules.h"
#include "game/activity.h"
#include "game/history.h"
#include "game/selffight.h"
#include "gametest.h"
#include "report/draw.h"
#include "testscale.h"

namespace {

// printf shows 0/0 as "nan" or "-nan" padded to the field's width: compare without either.
std::string plainnan(std::string s) {
    const size_t at = s.find("nan");
    if (at == std::string::npos) return s;
    size_t from = at;
    if (from > 0 && s[from - 1] == '-') --from;
    while (from > 0 && s[from - 1] == ' ') --from;
    return s.erase(from, at - from);
}

TEST(MatchScore, RecordAndTimesAfterEachGame) {
    struct Game {
        int a, d, timeA, timeB;
        const char* record;
        const char* times;
    } games[] = {
        // Nothing decided yet: both quotients are 0/0.
        {BLACK, 0, 0, 0, "0勝 0敗 勝率nan", "time=0 0 積算nan倍"},
        // A draw counts in neither, but its times are added.
        {WHITE, 0, 30, 10, "0勝 0敗 勝率nan", "time=30 10 積算3.00倍"},
        // Black wins while A is white: a loss of A.
        {WHITE, 16, 5, 10, "0勝 1敗 勝率0.000", "time=5 10 積算1.75倍"},
        {BLACK, -2, 1, 0, "0勝 2敗 勝率0.000", "time=1 0 積算1.80倍"},
        {WHITE, -2, 0, 1, "1勝 2敗 勝率0.333", "time=0 1 積算1.71倍"},
        {BLACK, 64, 100, 0, "2勝 2敗 勝率0.500", "time=100 0 積算6.48倍"},
    };
    MatchScore s;
    for (const Game& g : games) {
        const std::string marker = "---- score";
        logprint("%s", marker.c_str());
        scoregame(s, g.a, g.d, g.timeA, g.timeB);
        const std::vector<std::string> lines = logsince(marker);
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(plainnan(lines[0]), g.record);
        EXPECT_EQ(plainnan(lines[1]), g.times);
    }
}

TEST_F(Match, EndsAfterItsLastGame) {
    if (SANITIZED) GTEST_SKIP() << "a whole game more; the two-game run covers the threads";
    startplay(Activity::match, [] { selfFight(1); });
    waitidle();
    const std::vector<std::string> lines = logsince(marker);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "自己対戦 黒番");
    EXPECT_EQ(lines[3], "=== end ===");
    // The board is drawn at the start and after every move: the game as it was played.
    ASSERT_EQ(pictures.boards.size(), static_cast<size_t>(60 - emptycount(board) + 1));
    Board start;
    startposition(start);
    EXPECT_EQ(pictures.boards.front(), start);
    EXPECT_EQ(pictures.marks.front(), 0);
    for (size_t i = 1; i < pictures.boards.size(); ++i) {
        EXPECT_EQ(emptycount(pictures.boards[i]), 60 - static_cast<int>(i)) << i;
        // The move just played is marked: its square was empty the drawing before.
        const int m = pictures.marks[i];
        ASSERT_TRUE(isplaying(m)) << i;
        EXPECT_EQ(pictures.boards[i - 1][m], EMPTY) << i;
        EXPECT_NE(pictures.boards[i][m], EMPTY) << i;
    }
    EXPECT_EQ(pictures.boards.back(), board); // the last game's final position stays
    EXPECT_TRUE(gameover(board));
    // The line under the board follows the match's game to its end.
    const GameHistory h = currenthistory();
    EXPECT_EQ(h.standing, Standing::over);
    EXPECT_EQ(lastposition(h).board, board);
}

TEST_F(Match, APassKeepsTheMoveNumberAndTheOtherSideSearches) {
    // White to move has none; black then has D1 only, which ends the game.
    Board b;
    startposition(b);
    for (Pos p = FIRSTSQ; p <= LASTSQ; ++p) b[p] = isplaying(p) ? EMPTY : b[p];
    b[posof(1, 1)] = BLACK;
    b[posof(1, 2)] = WHITE;
    b[posof(1, 3)] = WHITE;
    int timeA = -1, timeB = -1;
    bool finished = false;
    startplay(Activity::match, [&] {
        board = b;
        turn = WHITE;
        moveno = 40;
        timeA = timeB = 0;
        finished = matchgame(WHITE, timeA, timeB);
    });
    waitidle();
    EXPECT_TRUE(finished);
    EXPECT_EQ(moveno, 41);
    EXPECT_EQ(board[posof(1, 4)], BLACK);
    EXPECT_EQ(discdiff(board), 4);
    EXPECT_EQ(timeA, 0); // A (white) never searched
    EXPECT_GE(timeB, 0);
    EXPECT_TRUE(logsince(marker).empty());
}

TEST(MatchDeathTest, IllegalEngineMoveIsFatal) {
    // A process of its own: a forked one would have no search workers once this one has them.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            engineatwhitesfirstmove();
            int times[2] = {};
            matchgame(BLACK, times[0], times[1]);
        },
        ::testing::ExitedWithCode(1), "self_fight error");
}

} // namespace
