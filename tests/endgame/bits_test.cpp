#include <gtest/gtest.h>

#include <bit>
#include <random>

#include "board/rules.h"
#include "endgame/bits.h"

namespace {

Board start() {
    Board b;
    startposition(b);
    return b;
}

// Over random games, the bitboard moves and flips agree with the mailbox rules at every ply:
// the legal squares, and the whole board after each move.
TEST(Bits, MovesAndFlipsMatchTheMailboxRules) {
    std::mt19937 rng(5);
    for (int game = 0; game < 300; ++game) {
        Board b = start();
        int k = BLACK;
        while (!gameover(b)) {
            const Bits p = tobits(b, k);
            const uint64_t moves = movesof(p.me, p.opp);
            std::vector<int> legal;
            for (int sq = 0; sq < 64; ++sq) {
                const bool can = canput(b, k, posofsq(sq));
                ASSERT_EQ(can, ((moves >> sq) & 1) != 0) << "game " << game << " square " << sq;
                EXPECT_EQ(can, flipsof(p.me, p.opp, sq) != 0);
                if (can) legal.push_back(sq);
            }
            if (legal.empty()) {
                k = macroinv(k);
                continue;
            }
            const int sq = legal[rng() % legal.size()];
            const Bits after = played(p, sq, flipsof(p.me, p.opp, sq));
            putstone(b, k, posofsq(sq));
            k = macroinv(k);
            const Bits want = tobits(b, k);
            ASSERT_EQ(after.me, want.me) << "game " << game;
            ASSERT_EQ(after.opp, want.opp) << "game " << game;
        }
    }
}

// Moves along every edge and diagonal must not wrap around the board: a row of white with
// black at one end, in every line through a corner.
TEST(Bits, RunsStopAtTheEdges) {
    // Black on h1, white on a2: on a mailbox they do not touch; shifted bits must not either.
    const uint64_t me = uint64_t{1} << 7, opp = uint64_t{1} << 8;
    EXPECT_EQ(movesof(me, opp), 0u);
    EXPECT_EQ(flipsof(me, opp, 9), 0u);
    // Black a1, white b2..g7, h8 empty: the long diagonal flips six.
    uint64_t diag = 0;
    for (int i = 1; i <= 6; ++i) diag |= uint64_t{1} << (9 * i);
    EXPECT_EQ(flipsof(1, diag, 63), diag);
    EXPECT_EQ(movesof(1, diag), uint64_t{1} << 63);
}

// Empty squares go to the winner; a draw leaves them unowned.
TEST(Bits, FinalScoreGivesEmptiesToTheWinner) {
    EXPECT_EQ(finalscore(0x7, 0), 64);                               // 3 discs to none, 61 empty
    EXPECT_EQ(finalscore(0x1, 0x6), -62);                            // 1 to 2, 61 empty
    EXPECT_EQ(finalscore(0x3, 0xc), 0);                              // 2 to 2
    EXPECT_EQ(finalscore(~uint64_t{0} >> 1, uint64_t{1} << 63), 62); // full board
}

// The fast moves and flips equal the plain ones on any discs at all, not only reachable ones.
TEST(Bits, FastFormsEqualThePlainOnes) {
    std::mt19937_64 rng(11);
    for (int i = 0; i < 20000; ++i) {
        // Dense boards, sparse ones, and some with one colour nearly gone.
        const uint64_t a = rng(), b = rng(), c = rng();
        const uint64_t occ = i % 3 == 0 ? a | b : i % 3 == 1 ? a & b : a;
        const uint64_t me = occ & (i % 5 == 0 ? c & b : c), opp = occ & ~me;
        ASSERT_EQ(movesof(me, opp), movesscalar(me, opp)) << std::hex << me << " " << opp;
        for (int sq = 0; sq < 64; ++sq)
            ASSERT_EQ(flipsof(me, opp, sq), flipsscalar(me, opp, sq))
                << std::hex << me << " " << opp << std::dec << " square " << sq;
    }
}

// Discs called stable keep their colour to the end of random games; a full board is all
// stable, and corners always are.
TEST(Bits, StableDiscsNeverTurn) {
    std::mt19937 rng(3);
    int seen = 0;
    for (int game = 0; game < 400; ++game) {
        Bits p = tobits(start(), BLACK);
        const int at = 20 + game % 40; // plies before the stable discs are taken
        uint64_t stableme = 0, stableopp = 0;
        bool blacktomove = true, blackisme = true;
        for (int ply = 0;; ++ply) {
            if (ply == at) {
                stableme = stableof(p.me, p.opp), stableopp = stableof(p.opp, p.me);
                blackisme = blacktomove;
                seen += std::popcount(stableme | stableopp);
            }
            const uint64_t black = blacktomove ? p.me : p.opp;
            const uint64_t white = blacktomove ? p.opp : p.me;
            if (ply > at) {
                ASSERT_EQ(black & (blackisme ? stableme : stableopp),
                          blackisme ? stableme : stableopp)
                    << "game " << game;
                ASSERT_EQ(white & (blackisme ? stableopp : stableme),
                          blackisme ? stableopp : stableme)
                    << "game " << game;
            }
            uint64_t moves = movesof(p.me, p.opp);
            if (!moves) {
                if (!movesof(p.opp, p.me)) break;
                p = Bits{p.opp, p.me};
                blacktomove = !blacktomove;
                continue;
            }
            int n = static_cast<int>(rng() % std::popcount(moves));
            for (; n > 0; --n) moves &= moves - 1;
            const int sq = std::countr_zero(moves);
            p = played(p, sq, flipsof(p.me, p.opp, sq));
            blacktomove = !blacktomove;
        }
    }
    EXPECT_GT(seen, 1000); // the property is not empty
    EXPECT_EQ(stableof(~uint64_t{0} << 1, 1), ~uint64_t{0} << 1);
    EXPECT_EQ(stableof(uint64_t{1} | uint64_t{1} << 63, 0x0000001818000000ULL),
              uint64_t{1} | uint64_t{1} << 63);
}

// The published counts, on bitboards.
TEST(Bits, PerftMatchesPublishedCounts) {
    const uint64_t want[] = {1, 4, 12, 56, 244, 1396, 8200, 55092, 390216, 3005288};
    const Bits p = tobits(start(), BLACK);
    for (int depth = 0; depth <= 9; ++depth)
        EXPECT_EQ(bitsperft(p.me, p.opp, depth), want[depth]) << "depth " << depth;
}

} // namespace
