// The play commands behind the buttons and the board: games by clicks, the engine's games,
// board editing, the side-to-move switch, the self-play match from its button, and how they
// give way to each other and to the tools.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "board/rules.h"
#include "game/activity.h"
#include "game/gametest.h"
#include "game/gamethread.h"
#include "game/history.h"
#include "platform/event.h"
#include "platform/tick.h"
#include "report/report.h"
#include "testboard.h"
#include "testscale.h"
#include "ui/commands.h"
#include "ui/controls.h"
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

    // A's record follows the final positions: A black in game 1, white in game 2. The board is
    // drawn after every move; a game's last drawing is its only ended position.
    std::vector<Board> ends;
    for (const Board& b : pictures.boards)
        if (gameover(b)) ends.push_back(b);
    ASSERT_GE(ends.size(), static_cast<size_t>(games));
    int wins = 0, losses = 0;
    for (int g = 0; g < games; ++g) {
        const Board& end = ends[g];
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

// ---- Clicks count only while a person is asked

// A click made while the engine thinks is dropped, not played at the person's next turn.
TEST_F(Game, ClickDuringTheEnginesSearchIsDropped) {
    playcommand(IDC_BLACKHUMAN);
    ASSERT_TRUE(eventually([&] { return logsince(marker).size() == 1; }));
    clicksquare(31); // D3
    // The engine's turn begins with a redraw of 100 ms: the click lands before its reply.
    ASSERT_TRUE(eventually([&] { return currenthistory().standing == Standing::thinking; }));
    clicksquare(posof(3, 2)); // B3
    ASSERT_TRUE(eventually([&] { return logsince(marker).size() == 2; }));
    EXPECT_EQ(logsince(marker)[1], "B:Please play");
    sleepms(400);
    EXPECT_EQ(moveno, 3);
    EXPECT_EQ(turn, BLACK);
    EXPECT_EQ(logsince(marker).size(), 2u); // no "Illegal move" either
}

// A click left from before (no game, or an ended one) never reaches a new game.
TEST_F(Game, ClickBeforeTheGameIsDropped) {
    clicksquare(31);
    playcommand(IDC_BLACKHUMAN);
    ASSERT_TRUE(eventually([&] { return logsince(marker).size() == 1; }));
    sleepms(400);
    EXPECT_EQ(moveno, 1);
    EXPECT_EQ(board[31], EMPTY);
    EXPECT_EQ(logsince(marker), std::vector<std::string>{"B:Please play"});
}

// ---- The history, take back, save and open

// Black to move plays C1; white then has no move and passes; black goes on.
TEST_F(Game, HistoryKeepsMovesPassesAndTheEnd) {
    startpassgame();
    ASSERT_TRUE(eventually([&] { return currenthistory().standing == Standing::waiting; }));
    EXPECT_EQ(standingline(currenthistory()), "黒の番です · 黒 2 – 2 白");
    clicksquare(posof(1, 3));
    ASSERT_TRUE(eventually([&] { return currenthistory().plies.size() == 2; }));
    ASSERT_TRUE(eventually([&] { return currenthistory().standing == Standing::waiting; }));
    GameHistory h = currenthistory();
    EXPECT_EQ(h.plies, (std::vector<Ply>{{BLACK, posof(1, 3)}, {WHITE, 0}}));
    EXPECT_EQ(standingline(h), "白: pass · 黒の番です · 黒 4 – 1 白");
    clicksquare(posof(8, 6)); // F8 takes the last white disc: the end
    waitidle();
    h = currenthistory();
    EXPECT_EQ(h.standing, Standing::over);
    EXPECT_EQ(standingline(h), "黒 6 – 0 白, 黒の勝ち (+64)");
    EXPECT_EQ(lastposition(h).board, board);
    EXPECT_EQ(logsince(marker).back(), "Black win 6");
    // A hint on the ended game runs as an inspection and finds no move to rate.
    hintcommand();
    waitidle();
    EXPECT_EQ(statustext(), "ヒント: 黒に打てる手はありません");
}

TEST_F(Game, TakeBackReturnsToThePersonsTurn) {
    sethistory({});
    takeback(); // no game
    EXPECT_EQ(logsince(marker), std::vector<std::string>{"*** nothing to take back"});
    playcommand(IDC_BLACKHUMAN);
    ASSERT_TRUE(eventually([&] { return logsince(marker).size() == 2; }));
    clicksquare(31);
    ASSERT_TRUE(eventually([&] { return logsince(marker).size() == 3; })); // after white's reply
    ASSERT_EQ(currenthistory().plies.size(), 2u);
    takeback();
    ASSERT_TRUE(eventually([&] { return logsince(marker).size() == 4; }));
    EXPECT_EQ(logsince(marker).back(), "B:Please play");
    Board start;
    startposition(start);
    EXPECT_EQ(board, start);
    EXPECT_EQ(turn, BLACK);
    EXPECT_EQ(moveno, 1);
    const GameHistory h = currenthistory();
    EXPECT_TRUE(h.plies.empty());
    EXPECT_TRUE(h.blackhuman && !h.whitehuman); // the same players go on
    clicksquare(posof(5, 6));                   // F5: the game goes on from there
    ASSERT_TRUE(eventually([&] { return currenthistory().plies.size() == 2; }));
    EXPECT_EQ(currenthistory().plies[0], (Ply{BLACK, posof(5, 6)}));
}

std::string tempfile(const std::string& name, const std::string& text) {
    static const std::string dir = [] {
        char t[] = "/tmp/kelmo-games-XXXXXX";
        return std::string(mkdtemp(t));
    }();
    const std::string path = dir + "/" + name;
    if (!text.empty()) std::ofstream(path, std::ios::binary) << text;
    return path;
}

std::string contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST_F(Game, OpenThenSaveGivesTheSamePosition) {
    ASSERT_TRUE(opengame(tempfile("line.txt", "f5d6c3d3c4\n"), 1, 1));
    ASSERT_TRUE(eventually([&] { return logsince(marker).size() == 2; }));
    EXPECT_EQ(logsince(marker),
              (std::vector<std::string>{"=== game opened: 5 moves", "W:Please play"}));
    EXPECT_EQ(movelisttext(), "5手: f5d6c3d3c4");
    const Board opened = board;
    const std::string saved = tempfile("saved.kif", "");
    ASSERT_TRUE(savegame(saved));
    EXPECT_EQ(contents(saved), "51\n58\n30\n31\n39\n"); // unfinished: no result line
    newgame(1, 1);
    ASSERT_TRUE(eventually([&] { return moveno == 1 && currenthistory().plies.empty(); }));
    ASSERT_TRUE(opengame(saved, 0, 1)); // the engine takes black: nothing to do as white moves
    ASSERT_TRUE(eventually([&] { return currenthistory().plies.size() == 5; }));
    ASSERT_TRUE(eventually([&] { return currenthistory().standing == Standing::waiting; }));
    EXPECT_EQ(board, opened);
    EXPECT_EQ(turn, WHITE);
    EXPECT_EQ(moveno, 6);
}

TEST_F(Game, BadGameFilesChangeNothing) {
    ASSERT_TRUE(opengame(tempfile("good.txt", "f5 d6"), 1, 1));
    ASSERT_TRUE(eventually([&] { return currenthistory().standing == Standing::waiting; }));
    const Board before = board;
    struct Case {
        const char* name;
        std::string text;
        const char* why;
    } cases[] = {
        {"illegal.txt", "f5f5", "illegal move f5 for white"},
        {"words.txt", "hello there", "not a square"},
        {"twolines.txt", "f5\nd6", "a transcript is one line"},
        {"bad.kif", "51\n51\n", "line 2: illegal move 51 for white"},
        {"pass.kif", "51\n0\n", "line 2: illegal move pass for white"},
        {"junk.kif", "51\nxyz\n", "line 2: not a move"},
        {"huge.kif", std::string(100000, '0'), "too large"},
        {"empty.kif", "\n", "no moves"},
    };
    for (const Case& c : cases) {
        logprint("%s", marker.c_str());
        EXPECT_FALSE(opengame(tempfile(c.name, c.text), 1, 1)) << c.name;
        ASSERT_EQ(logsince(marker).size(), 1u) << c.name;
        EXPECT_NE(logsince(marker)[0].find(c.why), std::string::npos) << logsince(marker)[0];
    }
    logprint("%s", marker.c_str());
    EXPECT_FALSE(opengame(tempfile("", "") + "missing.kif", 1, 1));
    EXPECT_NE(logsince(marker)[0].find("*** game open error"), std::string::npos);
    sleepms(200);
    EXPECT_EQ(board, before);
    EXPECT_EQ(currenthistory().plies.size(), 2u);
    // A save where nothing can be written keeps nothing half-written and says so.
    logprint("%s", marker.c_str());
    EXPECT_FALSE(savegame(tempfile("", "") + "no/such/dir.kif"));
    EXPECT_NE(logsince(marker)[0].find("*** game save error"), std::string::npos);
}

// ---- Inspections on their own thread

// YYYYY reports its progress, refuses the tools and another inspection, and a play command
// stops it before its hundred searches.
TEST_F(Game, InspectionRunsAsAnActivityAndAPlayCommandStopsIt) {
    MClimitsetting = SANITIZED ? 20 : 300;
    resetgame();
    moveno = 20; // the value network, not rollouts: each search takes a while
    inspectcommand(IDC_REPEAT);
    ASSERT_TRUE(eventually([&] { return statustext().starts_with("YYYYY "); }));
    EXPECT_EQ(running(), Activity::inspection);
    EXPECT_FALSE(starttool("make", [] {}));
    inspectcommand(IDC_NEXTMOVE);
    playcommand(IDC_FLIPTURN);
    EXPECT_EQ(logsince(marker),
              (std::vector<std::string>{"*** YYYYY is running", "*** YYYYY is running",
                                        "*** YYYYY is running"}));
    playcommand(IDC_HUMAN);
    ASSERT_TRUE(eventually([&] { return logsince(marker).size() == 4; }));
    EXPECT_EQ(logsince(marker).back(), "B:Please play");
    EXPECT_NE(statustext(), "YYYYY 100/100");
}

} // namespace
