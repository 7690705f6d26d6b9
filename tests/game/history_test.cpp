// The current game's history: positions after any number of plies, the transcript, the line
// under the board, and where take back returns to.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "board/rules.h"
#include "game/history.h"
#include "testboard.h"

namespace {

// A game from the start with the given square names (a "pass" for a pass), black first.
GameHistory game(const std::vector<std::string>& names, bool bh, bool wh, Standing s) {
    GameHistory h;
    startposition(h.start);
    int k = BLACK;
    for (const std::string& n : names) {
        h.plies.push_back({k, n == "pass" ? 0 : posof(n[1] - '0', n[0] - 'a' + 1)});
        k = 3 - k;
    }
    h.blackhuman = bh;
    h.whitehuman = wh;
    h.standing = s;
    return h;
}

TEST(History, PositionsAndTranscript) {
    const GameHistory h = game({"f5", "d6", "c3"}, true, false, Standing::waiting);
    Board b;
    startposition(b);
    GamePosition at = positionafter(h, 0);
    EXPECT_EQ(at.board, b);
    EXPECT_EQ(at.turn, BLACK);
    EXPECT_EQ(at.moveno, 1);
    putstone(b, BLACK, posof(5, 6));
    putstone(b, WHITE, posof(6, 4));
    at = positionafter(h, 2);
    EXPECT_EQ(at.board, b);
    EXPECT_EQ(at.turn, BLACK); // the colour of the next ply
    EXPECT_EQ(at.moveno, 3);
    at = lastposition(h);
    EXPECT_EQ(at.turn, WHITE);
    EXPECT_EQ(at.moveno, 4);
    EXPECT_EQ(transcript(h), "f5d6c3");
    EXPECT_TRUE(fromstart(h));
    GameHistory edited = h;
    edited.start[posof(1, 1)] = BLACK;
    EXPECT_FALSE(fromstart(edited));
}

TEST(History, PassesCountNoMoveAndStayOutOfTheTranscript) {
    const GameHistory h = game({"f5", "pass", "d6"}, true, true, Standing::waiting);
    EXPECT_EQ(transcript(h), "f5d6");
    const GamePosition at = lastposition(h);
    EXPECT_EQ(at.moveno, 3);
    EXPECT_EQ(at.turn, WHITE);
}

TEST(History, LineUnderTheBoard) {
    struct Case {
        GameHistory h;
        const char* want;
    } cases[] = {
        {game({}, true, false, Standing::waiting), "黒の番です · 黒 2 – 2 白"},
        {game({"f5"}, true, false, Standing::thinking), "白: 考え中… · 黒 4 – 1 白"},
        {game({"f5", "pass"}, true, true, Standing::waiting),
         "白: pass · 黒の番です · 黒 4 – 1 白"},
        {game({"f5"}, true, false, Standing::stopped), "黒 4 – 1 白 (中断)"},
        {game({}, false, false, Standing::none), ""},
    };
    for (const Case& c : cases) EXPECT_EQ(standingline(c.h), c.want) << c.want;

    // The end: the counts, who won and by how much, the empty squares to the winner as the
    // solver counts them (the log's "Black win 14" keeps counting discs only).
    GameHistory end;
    end.standing = Standing::over;
    const struct {
        std::vector<std::string> rows;
        const char* want;
    } ends[] = {
        {{"XXXXXXXX", "XXXXXXXX", "XXXXXXXX", "XXXXXXXX", "XXXXXX..", "OOOOOOOO", "OOOOOOOO",
          "OOOOOOOO"},
         "黒 38 – 24 白, 黒の勝ち (+16)"},
        {std::vector<std::string>(8, "XXXXOOOO"), "黒 32 – 32 白, 引き分け"},
        {std::vector<std::string>(8, "XXXOOOOO"), "黒 24 – 40 白, 白の勝ち (+16)"},
        {{"XXX.....", "OOOOOOOO", "OOOOOOOO", "OOOOOOOO", "OOOOOOOO", "OOOOOOOO", "OOOOOOOO",
          "OOOOOOOO"},
         "黒 3 – 56 白, 白の勝ち (+58)"},
        {{"XXXX....", "OOOO....", "........", "........", "........", "........", "........",
          "........"},
         "黒 4 – 4 白, 引き分け"},
    };
    for (const auto& e : ends) {
        end.start = parseboard(e.rows);
        EXPECT_EQ(standingline(end), e.want);
    }
}

// The engine's last move, with what it knew of it, closes the line while the game goes on; a
// person's move or a pass after it leaves it out.
TEST(History, LineUnderTheBoardTellsTheEnginesMove) {
    GameHistory h = game({"f5"}, false, true, Standing::waiting);
    const struct {
        Verdict said;
        const char* want;
    } cases[] = {
        {{Verdict::chance, 62}, "白の番です · 黒 4 – 1 白 · 黒 f5 (勝率 62%)"},
        {{Verdict::exact, 6}, "白の番です · 黒 4 – 1 白 · 黒 f5: 黒の 6 石勝ち確定"},
        {{Verdict::exact, -4}, "白の番です · 黒 4 – 1 白 · 黒 f5: 黒の 4 石負け確定"},
        {{Verdict::exact, 0}, "白の番です · 黒 4 – 1 白 · 黒 f5: 引き分け確定"},
        {{Verdict::proven, 1}, "白の番です · 黒 4 – 1 白 · 黒 f5: 黒の勝ち確定"},
        {{Verdict::proven, -1}, "白の番です · 黒 4 – 1 白 · 黒 f5: 黒の負け確定"},
        {{}, "白の番です · 黒 4 – 1 白"},
    };
    for (const auto& c : cases) {
        h.plies[0].said = c.said;
        EXPECT_EQ(standingline(h), c.want);
    }
    h.plies[0].said = {Verdict::chance, 62};
    h.plies.push_back({WHITE, posof(6, 4)});
    EXPECT_EQ(standingline(h), "黒の番です · 黒 3 – 3 白");
}

TEST(History, TakeBackReturnsToThePersonsLastTurn) {
    struct Case {
        std::vector<std::string> moves;
        bool bh, wh;
        int want;
    } cases[] = {
        {{"f5", "d6", "c3", "d3"}, true, false, 2}, // black to move: back before black's c3
        {{"f5", "d6", "c3"}, true, false, 2},       // the engine thinks: back before c3
        {{"f5", "d6", "c3", "d3"}, false, true, 3}, // white's last move
        {{"f5", "d6", "c3", "d3"}, true, true, 3},  // two people: one move back
        {{"f5", "d6", "pass"}, true, true, 1},      // a pass is no turn to return to
        {{}, true, false, -1},                      // nothing played yet
        {{"f5"}, false, true, -1},                  // the person has not moved yet
        {{"f5", "d6"}, false, false, -1},           // no person plays
    };
    for (const Case& c : cases)
        EXPECT_EQ(takebackpoint(game(c.moves, c.bh, c.wh, Standing::waiting)), c.want)
            << c.moves.size() << " " << c.bh << c.wh;
}

} // namespace
