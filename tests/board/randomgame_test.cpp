#include <gtest/gtest.h>

#include <random>

#include "board/randomgame.h"
#include "board/rules.h"

namespace {

// A game stops at the empty squares asked for, or earlier only at its end, having drawn once per
// move: games drawn one after another from one generator follow its sequence.
TEST(RandomGame, StopsWhereAskedAfterOneDrawPerMove) {
    for (int empties : {0, 10, 30, 59}) {
        for (unsigned seed : {1u, 17u, 2024u}) {
            std::mt19937 rng(seed), ref(seed);
            const RandomGame g = randomgame(rng, empties);
            const int left = emptycount(g.b);
            EXPECT_TRUE(left == empties || (left > empties && gameover(g.b))) << left;
            ref.discard(60 - left);
            EXPECT_EQ(rng(), ref()) << "seed " << seed << ", " << empties << " empty squares";
        }
    }
    std::mt19937 rng(5);
    EXPECT_EQ(randomgame(rng, 59).k, WHITE); // after black's first move
}

} // namespace
