/*
 * Checks the six 64-byte planes NNinput fills for a board and the colour to move: mover's discs,
 * opponent's discs, empty squares, mover's moves, opponent's moves and the board's edge. The start
 * position pins exact squares, a two-disc board covers a mover who must pass, and the last two
 * tests cover the float form and a bad colour.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

#include "board/rules.h"
#include "nn/input.h"

namespace {

// Collects in rising order, so ElementsAre can list the squares. A byte other than 0 or 255 fails
// the test, but the scan goes on.
std::vector<int> onsquares(const uint8_t* planes, int plane) {
    std::vector<int> out;
    for (int sq = 0; sq < 64; ++sq) {
        EXPECT_TRUE(planes[plane * 64 + sq] == 0 || planes[plane * 64 + sq] == 255);
        if (planes[plane * 64 + sq]) out.push_back(sq);
    }
    return out;
}

TEST(NNinput, StartPositionBothColours) {
    Board b;
    startposition(b);
    NNplanes black, white;
    NNinput(b, BLACK, black);
    EXPECT_THAT(onsquares(black, 0), ::testing::ElementsAre(28, 35));
    EXPECT_THAT(onsquares(black, 1), ::testing::ElementsAre(27, 36));
    EXPECT_EQ(onsquares(black, 2).size(), 60u);
    EXPECT_THAT(onsquares(black, 3), ::testing::ElementsAre(19, 26, 37, 44));
    EXPECT_THAT(onsquares(black, 4), ::testing::ElementsAre(20, 29, 34, 43));
    EXPECT_THAT(onsquares(black, 5),
                ::testing::ElementsAre(0, 1, 2, 3, 4, 5, 6, 7, 8, 15, 16, 23, 24, 31, 32, 39, 40,
                                       47, 48, 55, 56, 57, 58, 59, 60, 61, 62, 63));
    NNinput(b, WHITE, white);
    // A change of mover swaps planes 0 with 1 and 3 with 4.
    for (auto [x, y] : {std::pair{0, 1}, {1, 0}, {2, 2}, {3, 4}, {4, 3}, {5, 5}})
        EXPECT_EQ(onsquares(white, x), onsquares(black, y)) << "plane " << x;
}

TEST(NNinput, MoverWithoutMoveHasEmptyPlane3) {
    Board b;
    startposition(b);
    for (Pos p = FIRSTSQ; p <= LASTSQ; ++p)
        if (isplaying(p)) b[p] = EMPTY;
    // Indices 10 and 11 are squares 0 and 1, so Black captures by landing on square 2.
    b[10] = BLACK;
    b[11] = WHITE; // black may play C1; white has no move
    NNplanes pl;
    NNinput(b, WHITE, pl);
    EXPECT_TRUE(onsquares(pl, 3).empty());
    EXPECT_THAT(onsquares(pl, 4), ::testing::ElementsAre(2));
    EXPECT_THAT(onsquares(pl, 0), ::testing::ElementsAre(1));
    // Exactly one of planes 0..2 is on for every square.
    for (int sq = 0; sq < 64; ++sq)
        EXPECT_EQ((pl[sq] != 0) + (pl[64 + sq] != 0) + (pl[128 + sq] != 0), 1);
}

TEST(NNinput, FloatFormIsSquareMajor) {
    Board b;
    startposition(b);
    NNplanes pl;
    NNinput(b, BLACK, pl);
    float t[64 * 6];
    NNplanesfloat(pl, t);
    // Index is square * 6 + plane.
    EXPECT_EQ(t[28 * 6 + 0], 1.0f);
    EXPECT_EQ(t[28 * 6 + 1], 0.0f);
    EXPECT_EQ(t[27 * 6 + 1], 1.0f);
    EXPECT_EQ(t[19 * 6 + 3], 1.0f);
    EXPECT_EQ(t[0 * 6 + 5], 1.0f);
    EXPECT_EQ(t[9 * 6 + 5], 0.0f);
}

TEST(NNinputDeathTest, BadColourIsFatal) {
    Board b;
    startposition(b);
    NNplanes pl;
    EXPECT_EXIT(NNinput(b, 3, pl), ::testing::ExitedWithCode(1), "macroinv error k=3");
}

} // namespace
