/*
 * Checks the mailbox board and its move rules against fixed positions, a separate 8 x 8 model and
 * known move-tree counts. The fixed positions pin single moves, passes, the end of a game, the
 * score and the exit on a bad colour. In the random games canput's answers become a move list, one
 * move is drawn from it, and putstone and the model both play it before their boards are compared.
 * The model is refilled from the board at each ply, so a mismatch belongs to the ply at hand.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "board/perft.h"
#include "board/rules.h"
#include "testboard.h"

namespace {

// Squares come out in ascending order, which the ordered ElementsAre checks rely on. The scan also
// passes over walls between rows, such as 36, and canput must answer 0 for those.
std::vector<Pos> legal(const Board& b, int k) {
    std::vector<Pos> out;
    for (Pos p = FIRSTSQ; p <= LASTSQ; ++p)
        if (canput(b, k, p)) out.push_back(p);
    return out;
}

Board start() {
    Board b;
    startposition(b);
    return b;
}

// The board has 100 cells, 64 of them squares, which leaves 36 walls. A row takes nine cells, so
// one wall parts neighbouring rows: 17 ends row 1, 18 is a wall, 19 begins row 2.
TEST(Board, StartPositionAndWalls) {
    boardinit();
    Board b = board;
    EXPECT_EQ(b, start());
    int walls = 0;
    for (Pos p = 0; p < 100; ++p) {
        if (isplaying(p)) continue;
        EXPECT_EQ(b[p], WALL) << p;
        ++walls;
    }
    EXPECT_EQ(walls, 36);
    EXPECT_EQ(b[40], WHITE);
    EXPECT_EQ(b[41], BLACK);
    EXPECT_EQ(b[49], BLACK);
    EXPECT_EQ(b[50], WHITE);
    // Row times 9 plus column, both counted from 1: 3 * 9 + 4 = 31.
    EXPECT_EQ(posof(3, 4), 31); // D3
}

TEST(Rules, StartPositionLegalSquares) {
    EXPECT_THAT(legal(start(), BLACK), ::testing::ElementsAre(31, 39, 51, 59));
    EXPECT_THAT(legal(start(), WHITE), ::testing::ElementsAre(32, 42, 48, 58));
}

// Going down from 31 in steps of 9, white's disc on 40 is closed by black's on 49, so 40 alone
// turns.
TEST(Rules, FirstMoveTurnsOneDisc) {
    Board b = start();
    putstone(b, BLACK, 31);
    Board want = parseboard({"........", "........", "...X....", "...XX...", "...XO...", "........",
                             "........", "........"});
    EXPECT_EQ(b, want);
}

// No closed run starts at either square: white on 40 meets 41 and then empty 42, black on 50 meets
// 40 and then empty 30. The one change expected is therefore the colour of 50.
TEST(Rules, PutstoneOnOccupiedSquareOnlyOverwritesIt) {
    Board b = start();
    putstone(b, WHITE, 40);
    EXPECT_EQ(b, start());
    putstone(b, BLACK, 50);
    Board want = start();
    want[50] = BLACK;
    EXPECT_EQ(b, want);
}

// Each case: a position, a move, and the position after it. Covers runs closed by an own
// disc (single and long), runs ended by an empty square or by the wall (left alone), and
// several directions turned by one move.
struct MoveCase {
    const char* name;
    std::vector<std::string> before;
    int k;
    Pos pos;
    // What canput must answer. The move is played even when this is false, so the position after
    // an illegal move still holds the new disc, with nothing turned.
    bool legal;
    std::vector<std::string> after;
};

// In the last case black plays 16 and the white disc on 17 is followed by the wall at 18. Without
// that wall the run would seem closed by black's disc on 19, in the next row.
TEST(Rules, FlipsTable) {
    const MoveCase cases[] = {
        {"long run closed by own disc",
         {"X.......", "O.......", "O.......", "O.......", "O.......", "O.......", "O.......",
          "........"},
         BLACK,
         posof(8, 1),
         true,
         {"X.......", "X.......", "X.......", "X.......", "X.......", "X.......", "X.......",
          "X......."}},
        {"run ended by the wall is not turned",
         {"OOOOOOO.", "........", "........", "........", "........", "........", "........",
          "........"},
         BLACK,
         posof(1, 8),
         false,
         {"OOOOOOOX", "........", "........", "........", "........", "........", "........",
          "........"}},
        {"run ended by an empty square is not turned",
         {"........", "........", "..OO.X..", "........", "........", "........", "........",
          "........"},
         BLACK,
         posof(3, 2),
         false,
         {"........", "........", ".XOO.X..", "........", "........", "........", "........",
          "........"}},
        {"all eight directions at once",
         {"X..X..X.", ".O.O.O..", "..OOO...", "XOO.OOX.", "..OOO...", ".O.O.O..", "X..X..X.",
          "........"},
         BLACK,
         posof(4, 4),
         true,
         {"X..X..X.", ".X.X.X..", "..XXX...", "XXXXXXX.", "..XXX...", ".X.X.X..", "X..X..X.",
          "........"}},
        {"two directions turned; runs to an empty square and to the wall left alone",
         {"........", "..O.....", "...X....", ".OXX.X..", "....X...", "....X...", "....X...",
          "....X..."},
         WHITE,
         posof(4, 5),
         true,
         {"........", "..O.....", "...O....", ".OOOOX..", "....X...", "....X...", "....X...",
          "....X..."}},
        {"a run never wraps past the right edge into the next row",
         {".......O", "X.......", "........", "........", "........", "........", "........",
          "........"},
         BLACK,
         posof(1, 7),
         false,
         {"......XO", "X.......", "........", "........", "........", "........", "........",
          "........"}},
    };
    for (const MoveCase& c : cases) {
        SCOPED_TRACE(c.name);
        Board b = parseboard(c.before);
        EXPECT_EQ(canput(b, c.k, c.pos), c.legal ? 1 : 0);
        putstone(b, c.k, c.pos);
        EXPECT_EQ(b, parseboard(c.after));
    }
}

TEST(Rules, PassEndAndScore) {
    // A lone disc: neither side can move.
    Board b = parseboard({"X.......", "........", "........", "........", "........", "........",
                          "........", "........"});
    EXPECT_FALSE(hasmove(b, BLACK));
    EXPECT_FALSE(hasmove(b, WHITE));
    EXPECT_TRUE(gameover(b));
    // White has no move, black has: white passes.
    Board p = parseboard({"XOO.....", "........", "........", "........", "........", "........",
                          "........", "........"});
    // Black can play 13 and close the run on 11 and 12. One side with a move is enough to keep the
    // game going.
    EXPECT_TRUE(hasmove(p, BLACK));
    EXPECT_FALSE(hasmove(p, WHITE));
    EXPECT_FALSE(gameover(p));

    std::vector<std::string> full(8, "XXXXOOOO");
    EXPECT_TRUE(gameover(parseboard(full)));
    EXPECT_EQ(discdiff(parseboard(full)), 0);
    full[0] = "XXXXXXXX";
    // The score is black's discs minus white's. Turning four white discs black moves it by two
    // each, from 0 to 8.
    EXPECT_EQ(discdiff(parseboard(full)), 8);
    // Empty squares count for neither side.
    EXPECT_EQ(discdiff(parseboard({"OOO.....", "X.......", "........", "........", "........",
                                   "........", "........", "........"})),
              -2);
    EXPECT_EQ(macroinv(BLACK), WHITE);
    EXPECT_EQ(macroinv(WHITE), BLACK);
}

// A plain 8 x 8 reference with bounds checks, written without the mailbox.
struct Ref {
    int cell[8][8];
    // Returns how many discs k would turn at row r, column c, both from 0, and turns them if apply
    // is set. It never places the new disc; the caller does. An occupied square gives 0, and k
    // must be 1 or 2 for 3 - k to name the opponent.
    int flips(int k, int r, int c, bool apply) {
        if (cell[r][c] != EMPTY) return 0;
        int total = 0;
        for (int dr = -1; dr <= 1; ++dr)
            for (int dc = -1; dc <= 1; ++dc) {
                if (!dr && !dc) continue;
                int n = 0, rr = r + dr, cc = c + dc;
                while (rr >= 0 && rr < 8 && cc >= 0 && cc < 8 && cell[rr][cc] == 3 - k)
                    ++n, rr += dr, cc += dc;
                // A run counts only if it holds at least one disc and stops on k's own. The bounds
                // are tested before the cell is read, as the walk may have left the board.
                if (n == 0 || rr < 0 || rr >= 8 || cc < 0 || cc >= 8 || cell[rr][cc] != k) continue;
                total += n;
                // Turning discs during the count is harmless, because the eight lines share only
                // the starting square and i starts at 1.
                if (apply)
                    for (int i = 1; i <= n; ++i) cell[r + i * dr][c + i * dc] = k;
            }
        return total;
    }
};

// Random games: every square's legality and every move's turned discs agree with the plain
// reference, down to the end of each game (passes included).
TEST(Rules, RandomGamesAgreeWithPlainReference) {
    std::mt19937 rng(777);
    for (int game = 0; game < 300; ++game) {
        Board b = start();
        int k = BLACK;
        for (;;) {
            Ref ref;
            for (int r = 0; r < 8; ++r)
                for (int c = 0; c < 8; ++c) ref.cell[r][c] = b[posof(r + 1, c + 1)];
            std::vector<Pos> moves;
            for (int r = 0; r < 8; ++r)
                for (int c = 0; c < 8; ++c) {
                    bool ok = canput(b, k, posof(r + 1, c + 1));
                    ASSERT_EQ(ok, ref.flips(k, r, c, false) > 0)
                        << "square " << posof(r + 1, c + 1);
                    if (ok) moves.push_back(posof(r + 1, c + 1));
                }
            ASSERT_EQ(hasmove(b, k), !moves.empty());
            if (moves.empty()) {
                // With no move for either side the game is over, which the check after the loop
                // confirms. Otherwise k passes: the turn changes and the board stays as it is.
                if (!hasmove(b, 3 - k)) break;
                k = macroinv(k);
                continue;
            }
            // A draw is made only when a disc is placed, and the fixed seed repeats the same games
            // on each run.
            Pos p = moves[rng() % moves.size()];
            // The model must turn its discs before the new one is set, since flips returns 0 on an
            // occupied square. The indices undo posof: 31 gives row 31 / 9 - 1 = 2 and column 31 %
            // 9 - 1 = 3.
            ref.flips(k, p / 9 - 1, p % 9 - 1, true);
            ref.cell[p / 9 - 1][p % 9 - 1] = k;
            putstone(b, k, p);
            for (int r = 0; r < 8; ++r)
                for (int c = 0; c < 8; ++c) ASSERT_EQ(b[posof(r + 1, c + 1)], ref.cell[r][c]);
            k = macroinv(k);
        }
        EXPECT_TRUE(gameover(b));
    }
}

// Published leaf counts of the Othello move tree from the start position. Convention: a
// forced pass is a ply of its own, and a game that ends before the last ply is one leaf.
TEST(Rules, PerftMatchesPublishedCounts) {
    // Indexed by depth. Depth 0 counts the position itself, depth 1 black's four opening moves,
    // and depth 2 white's three replies to each, 4 * 3 = 12.
    const uint64_t want[] = {1, 4, 12, 56, 244, 1396, 8200, 55092, 390216, 3005288};
    for (int depth = 0; depth <= 9; ++depth)
        EXPECT_EQ(perft(start(), BLACK, depth), want[depth]) << "depth " << depth;
}

using RulesDeathTest = ::testing::Test;

// EXPECT_EXIT runs its statement in a child process, so the exit does not end the test run, and
// matches the message against what the child wrote to stderr.
TEST_F(RulesDeathTest, BadColourIsFatal) {
    Board b = start();
    // An occupied square answers 0 before the colour is looked at.
    EXPECT_EQ(canput(b, 7, 40), 0);
    EXPECT_EXIT(canput(b, 7, 31), ::testing::ExitedWithCode(1), "macroinv error k=7");
    // Unlike canput, putstone looks at the colour even when the square is occupied, as 40 is here.
    EXPECT_EXIT(putstone(b, 0, 40), ::testing::ExitedWithCode(1), "macroinv error k=0");
    EXPECT_EXIT(macroinv(3), ::testing::ExitedWithCode(1), "macroinv error k=3");
    EXPECT_EXIT(macroinv(-1), ::testing::ExitedWithCode(1), "macroinv error k=-1");
}

} // namespace
