// The play commands behind the buttons and the board: games by clicks, the engine's games,
// board editing, the side-to-move switch, the self-play match from its button, and how they
// give way to each other and to the tools.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "board/rules.h"
#include "game/activity.h"
#include "game/gametest.h"
#include "game/gamethread.h"
#include "platform/event.h"
#include "platform/tick.h"
#include "report/report.h"
#include "testboard.h"
#include "testscale.h"
#include "ui/commands.h"
#include "ui/picture.h"

namespace {

// A click at the centre of a square.
void clicksquare(Pos p) {
    boardclick(squareleft(p % 9) + SQUARE_PX / 2, squaretop(p / 9) + SQUARE_PX / 2);
}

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

// The record line's counts.
std::pair<int, int> record(const std::string& line) {
    int w = -1, l = -1;
    std::sscanf(line.c_str(), "%d勝 %d敗", &w, &l);
    return {w, l};
}

TEST_F(Match, TwoGamesFromTheButtonThenAPlayCommandEndsIt) {
    // A game takes a few seconds, minutes in a sanitizer build: there the test stops the match
    // as soon as its second game has begun and checks the first game's record only.
    const int games = SANITIZED ? 1 : 2;
    const size_t until = SANITIZED ? 4 : 6;
    startmatch();
    ASSERT_TRUE(
        eventually([&] { return logsince(marker).size() >= until; }, SANITIZED ? 400000 : 120000));
    newgame(1, 1); // a game between two people: it waits for a click, logging one line
    ASSERT_TRUE(eventually([&] { return logsince(marker).back() == "B:Please play"; }, 60000));
    EXPECT_EQ(running(), Activity::game);
    stopactivity();
    std::vector<std::string> lines = logsince(marker);
    lines.pop_back(); // the new game's prompt
    // Perhaps the next game's first line, then nothing more from the match.
    ASSERT_TRUE(lines.size() == 3u * games || lines.size() == 3u * games + 1) << lines.size();
    EXPECT_EQ(lines[0], "自己対戦 黒番");
    if (lines.size() > 3) {
        EXPECT_EQ(lines[3], "自己対戦 白番");
    }
    if (lines.size() == 7) {
        EXPECT_EQ(lines[6], "自己対戦 黒番");
    }
    for (int g = 0; g < games; ++g) {
        const std::string& t = lines[3 * g + 2];
        int timeA = -1, timeB = -1;
        EXPECT_EQ(std::sscanf(t.c_str(), "time=%d %d 積算", &timeA, &timeB), 2) << t;
        EXPECT_TRUE(timeA >= 0 && timeB >= 0 && t.ends_with("倍")) << t;
    }

    // A's record follows the final positions: A black in game 1, white in game 2.
    ASSERT_GE(pictures.boards.size(), static_cast<size_t>(games));
    int wins = 0, losses = 0;
    for (int g = 0; g < games; ++g) {
        const Board& end = pictures.boards[g];
        EXPECT_TRUE(gameover(end)) << g;
        const int forA = g == 0 ? discdiff(end) : -discdiff(end);
        wins += forA > 0;
        losses += forA < 0;
        EXPECT_EQ(record(lines[3 * g + 1]), std::make_pair(wins, losses)) << lines[3 * g + 1];
    }
    sleepms(300);
    lines.push_back("B:Please play");
    EXPECT_EQ(logsince(marker), lines);
}

} // namespace
