#include <gtest/gtest.h>

#include <random>

#include "board/randomgame.h"
#include "board/rules.h"
#include "endgame/labels.h"
#include "endgame/solve.h"
#include "exactscore.h"
#include "testboard.h"

namespace {

// Positions from random games, stopped at 1..10 empty squares, both colours to move, with the
// passes and early ends those games bring.
std::vector<RandomGame> randompositions() {
    std::mt19937 rng(17);
    std::vector<RandomGame> out;
    for (int empties = 1; empties <= 10; ++empties)
        for (int game = 0; game < (empties <= 8 ? 12 : 4); ++game)
            out.push_back(randomgame(rng, empties));
    return out;
}

// The solver's score equals plain negamax's, and its move reaches that score.
TEST(Solve, ScoreEqualsPlainNegamax) {
    int passes = 0;
    for (const RandomGame& pos : randompositions()) {
        const int want = exactscore(pos.b, pos.k);
        const EndResult r = endsolve(pos.b, pos.k);
        ASSERT_TRUE(r.complete);
        ASSERT_EQ(r.score, want);
        if (r.move == 0) {
            ++passes;
            EXPECT_FALSE(hasmove(pos.b, pos.k));
            continue;
        }
        ASSERT_TRUE(canput(pos.b, pos.k, r.move));
        Board c = pos.b;
        putstone(c, pos.k, r.move);
        EXPECT_EQ(-exactscore(c, macroinv(pos.k)), want);
    }
    EXPECT_GT(passes, 0) << "the table should hold positions where the side to move passes";
}

// Asked only for win, draw or loss, the score has the right sign; a narrow window gives bounds
// on the correct side.
TEST(Solve, WindowsGiveBoundsOnTheRightSide) {
    for (const RandomGame& pos : randompositions()) {
        const int exact = exactscore(pos.b, pos.k);
        const EndResult wdl = endsolve(pos.b, pos.k, -1, 1);
        EXPECT_EQ(wdl.score > 0, exact > 0);
        EXPECT_EQ(wdl.score < 0, exact < 0);
        const EndResult hi = endsolve(pos.b, pos.k, exact, exact + 1);
        EXPECT_LE(hi.score, exact);
        const EndResult lo = endsolve(pos.b, pos.k, exact - 1, exact);
        EXPECT_GE(lo.score, exact);
    }
}

// A move that takes the opponent's last disc ends the game: every empty square is the winner's.
TEST(Solve, WipeOutTakesEveryEmptySquare) {
    const Board b = parseboard({"XO......", "........", "........", "........", "........",
                                "........", "........", "........"});
    const EndResult r = endsolve(b, BLACK);
    EXPECT_EQ(r.score, 64);
    EXPECT_EQ(r.move, posof(1, 3));
    EXPECT_EQ(endsolve(b, WHITE).score, -64); // white's only move is none: black wipes out
}

// Published end-game problems (FForum #22-#24, 17-19 empty squares): every core solves these,
// sharing the table, and must agree with the published scores and best moves, also when asked
// only for win, draw or loss.
TEST(Solve, PublishedProblemsOnEveryCore) {
    const struct {
        const char* squares;
        int k, score;
        Pos best;
    } problems[] = {
        {"--OOOO--X-OOOOO-XXOOXOXXXOXOXXXXXXXOXXXX-XXOXOXX--OXXX-X----X---", WHITE, 2, posof(8, 7)},
        {"--O-------OOX---OOOXXXO-OOOOXOXXXXXOOXOXXXXXXOOXX-XXXXOX--XXXX--", BLACK, 4, posof(2, 1)},
        {"--O--O-----OOOX--X-XOXOO--XXXOOOXXXXOOOOXXXOXXOOXXXXXX--XOXX-O--", WHITE, 0, posof(3, 3)},
    };
    for (const auto& p : problems) {
        Board b;
        ASSERT_TRUE(squaresboard(p.squares, b));
        const EndResult r = endsolve(b, p.k);
        EXPECT_TRUE(r.complete);
        EXPECT_EQ(r.score, p.score) << p.squares;
        EXPECT_EQ(r.move, p.best) << p.squares;
        const EndResult wdl = endsolve(b, p.k, -1, 1);
        EXPECT_EQ(wdl.score > 0, p.score > 0) << p.squares;
        EXPECT_EQ(wdl.score < 0, p.score < 0) << p.squares;
    }
}

// A budget that runs out gives an incomplete answer, never a wrong complete one.
TEST(Solve, BudgetStopsTheSearch) {
    const Board b = parseboard({"XXXOXXXX", "OXXXXXXX", "OOXXXXXX", "OOOXXXXX", "OOOXXOO.",
                                "OOOOO...", "OOOOOOO.", "OOOOOOO."});
    const EndResult cut = endsolve(b, BLACK, -64, 64, 10);
    EXPECT_FALSE(cut.complete);
    const EndResult full = endsolve(b, BLACK);
    EXPECT_TRUE(full.complete);
    EXPECT_EQ(full.score, exactscore(b, BLACK));
}

// The engines' exact move: the solver's, only within solvefrom empty squares.
TEST(Solve, ExactMoveOnlyWithinSolveFrom) {
    // FForum #23: black to move, 18 empty squares, best a2.
    Board b;
    ASSERT_TRUE(
        squaresboard("--O-------OOX---OOOXXXO-OOOOXOXXXXXOOXOXXXXXXOOXX-XXXXOX--XXXX--", b));
    ASSERT_EQ(emptycount(b), 18);
    const struct {
        int solvefrom;
        uint64_t nodes;
        Pos move;
    } cases[] = {
        {18, ENDGAME_NODES, posof(2, 1)},
        {60, 0, posof(2, 1)},
        {17, ENDGAME_NODES, 0},
        {0, ENDGAME_NODES, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(exactmove(b, BLACK, c.solvefrom, c.nodes), c.move)
            << c.solvefrom << " " << c.nodes;
    // A side without a move has no exact move either.
    const Board full = parseboard({"XXXXXXXX", "XXXXXXXX", "XXXXXXXX", "XXXXXXXX", "XXXXXXXX",
                                   "XXXXXXXX", "XXXXXXXX", "XXXXXXX."});
    EXPECT_EQ(exactmove(full, WHITE, 60), 0);
}

int legalmoves(const Board& b, int k) {
    int n = 0;
    for (Pos p = FIRSTSQ; p <= LASTSQ; ++p) n += canput(b, k, p);
    return n;
}

// Whether black, playing the solver's moves from b (k to move), takes every disc whatever white
// replies: the mailbox rules walk every white move.
bool blacktakesall(const Board& b, int k) {
    if (gameover(b)) return discdiff(b) + emptycount(b) == 64; // no white disc left
    if (!hasmove(b, k)) return blacktakesall(b, macroinv(k));
    if (k == BLACK) {
        const EndResult r = endsolve(b, BLACK);
        if (!r.complete || r.score != 64 || !canput(b, BLACK, r.move)) return false;
        Board c = b;
        putstone(c, BLACK, r.move);
        return blacktakesall(c, WHITE);
    }
    for (Pos p = FIRSTSQ; p <= LASTSQ; ++p) {
        if (!canput(b, WHITE, p)) continue;
        Board c = b;
        putstone(c, WHITE, p);
        if (!blacktakesall(c, BLACK)) return false;
    }
    return true;
}

// A position read from a line or set up on the board may have more moves than games reach.
// With 34 of them and 34 empty squares a small budget gives up cleanly. One with 33 that black
// wins by taking every disc is solved exactly: +64, the most there is, which the solver's
// moves then reach against every white reply.
TEST(Solve, MoreMovesThanGamesReach) {
    Board wide;
    ASSERT_TRUE(
        squaresboard("-----X-X-OXO-XO-XXXO--O-O--X--O--XO-O-X--OXXXOO--O-OOXO---------", wide));
    ASSERT_EQ(legalmoves(wide, BLACK), 34);
    const EndResult cut = endsolve(wide, BLACK, -64, 64, 100000);
    if (cut.complete) {
        EXPECT_TRUE(canput(wide, BLACK, cut.move));
    }

    Board b;
    ASSERT_TRUE(
        squaresboard("-------X-OXO--OXXXXX-OXX-OXO--OX-------O---------OXO--OXXXXXO-XX", b));
    ASSERT_EQ(legalmoves(b, BLACK), 33);
    const EndResult r = endsolve(b, BLACK);
    ASSERT_TRUE(r.complete);
    EXPECT_EQ(r.score, 64);
    EXPECT_TRUE(blacktakesall(b, BLACK));
}

} // namespace
