/*
 * Exercises the node table of the search tree and the table of book records, which share one pair
 * of counters for bytes and blocks. A position becomes a key, the key picks a bucket, and MClookup
 * finds the node there or creates it with its children and charges its size; booklink charges a
 * book record likewise. Expected sizes are exact, so both tables are emptied before each test on
 * them.
 */
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include <sys/mman.h>
#include <thread>
#include <unistd.h>

#include "board/random.h"
#include "searchtest.h"

namespace {

// A key is a wrapping sum of one entry per stone plus entry 0 of the side to move, so expected
// keys come from adding and subtracting entries. Stones on cells 0, 81 and 99 must leave it
// unchanged.
TEST(Keys, SideToMoveAndCellsOutsideTheBoard) {
    seedrand(7);
    MCfillkeys();
    Board b;
    startposition(b);
    EXPECT_NE(MChashkey(b, BLACK), MChashkey(b, WHITE));
    EXPECT_EQ(MChashkey(b, BLACK) - MChashkey(b, WHITE), keyBlack[0] - keyWhite[0]);
    Board c = b;
    c[0] = BLACK;
    c[81] = BLACK;
    c[99] = WHITE;
    EXPECT_EQ(MChashkey(c, BLACK), MChashkey(b, BLACK));
    c = b;
    c[10] = WALL; // 3 counts like an empty square
    EXPECT_EQ(MChashkey(c, BLACK), MChashkey(b, BLACK));
    c[10] = BLACK;
    EXPECT_EQ(MChashkey(c, BLACK), MChashkey(b, BLACK) + keyBlack[10]);
}

// Filling the tables takes exactly 2600 draws; the keys are the same for the same seed.
TEST(Keys, FillingTakes2600Draws) {
    seedrand(12345);
    MCfillkeys();
    uint64_t first = keyBlack[0], last = keyWhite[99];
    // A standard generator with the same seed, moved on by 2600 outputs, agrees with the next draw
    // if the fill took exactly that many.
    std::mt19937 ref(12345);
    ref.discard(2600);
    EXPECT_EQ(genrand(), ref());
    seedrand(12345);
    MCfillkeys();
    EXPECT_EQ(keyBlack[0], first);
    EXPECT_EQ(keyWhite[99], last);
    EXPECT_NE(keyBlack[0], keyWhite[0]);
}

// The tables and counters outlive a test, so both are emptied first. MCroot.moveno is not reset
// here: a test that depends on it sets it.
class Tree : public ::testing::Test {
  protected:
    void SetUp() override {
        startsearch();
        MCclear();
        bookclear();
    }
};

TEST_F(Tree, NodeChargesAndExpansion) {
    // Black has exactly five legal moves here.
    Board b = parseboard({"........", "........", "........", "...OX...", "...XO...", "....O...",
                          "........", "........"});
    int legal = 0;
    for (Pos p = FIRSTSQ; p <= LASTSQ; ++p) legal += canput(b, BLACK, p);
    ASSERT_EQ(legal, 5);
    MCroot.moveno = 5;
    MCnode* n = *MClookup(b, BLACK, 0);
    // A node takes 368 bytes, its child array 8 plus 32 per child: 368 + 8 + 5 * 32 = 536, in two
    // blocks.
    EXPECT_EQ(getblksize.load(), 536);
    EXPECT_EQ(blkcount.load(), 2);
    ASSERT_EQ(n->nchildren, 5);
    float sum = 0;
    for (int i = 0; i < 5; ++i) {
        const MCchild& c = n->children[i];
        EXPECT_TRUE(canput(b, BLACK, c.pos));
        EXPECT_EQ(c.value, 0.5f);
        EXPECT_EQ(c.count, 0);
        EXPECT_GT(n->prior[c.pos], 0.0f);
        if (i) {
            EXPECT_GE(n->prior[n->children[i - 1].pos], n->prior[c.pos]); // prior order
        }
        sum += n->prior[c.pos];
    }
    EXPECT_LE(sum, 1.0001f);
    // Found again, not created again.
    EXPECT_EQ(*MClookup(b, BLACK, 3), n);
    EXPECT_EQ(getblksize.load(), 536);
    EXPECT_EQ(MCfind(MChash, MChashkey(b, BLACK)), n);
    EXPECT_EQ(MCfind(MChash, MChashkey(b, WHITE)), nullptr);

    // A position without a move: no array, 368 bytes, one block.
    Board p = parseboard({"X.......", "........", "........", "........", "........", "........",
                          "........", "........"});
    MCnode* pn = *MClookup(p, WHITE, 1);
    EXPECT_EQ(pn->nchildren, 0);
    EXPECT_EQ(pn->children, nullptr);
    EXPECT_EQ(getblksize.load(), 536 + 368);
    EXPECT_EQ(blkcount.load(), 3);
}

TEST_F(Tree, OpeningRuleOnlyAtMoveOneAndDepthZero) {
    Board b;
    startposition(b);
    MCroot.moveno = 1;
    MCnode* n = *MClookup(b, WHITE, 0); // whatever the position and side
    ASSERT_EQ(n->nchildren, 1);
    EXPECT_EQ(n->children[0].pos, 31);
    EXPECT_EQ(n->prior[31], 1.0f);
    EXPECT_EQ(getblksize.load(), 368 + 40);
    MCnode* d1 = *MClookup(b, BLACK, 1);
    EXPECT_EQ(d1->nchildren, 4);
    // Without this the lookup would find the Black node made above at depth 1, and move number 2
    // would go untested.
    MCclear();
    MCroot.moveno = 2;
    EXPECT_EQ((*MClookup(b, BLACK, 0))->nchildren, 4);
}

TEST_F(Tree, ClearingEitherTableResetsTheCounters) {
    Board b;
    startposition(b);
    MCroot.moveno = 3;
    MClookup(b, BLACK, 0);
    bookrec* r = static_cast<bookrec*>(std::calloc(1, sizeof(bookrec)));
    r->key = 42;
    booklink(r);
    // The node with four children is 368 + 128 + 8 = 504 bytes; the book record's 1568 bring the
    // shared counter to 2072.
    EXPECT_EQ(getblksize.load(), 368 + 4 * 32 + 8 + 1568);
    bookclear();
    EXPECT_EQ(getblksize.load(), 0);
    EXPECT_EQ(blkcount.load(), 0);
    EXPECT_NE(MCfind(MChash, MChashkey(b, BLACK)), nullptr); // the tree is still there
    EXPECT_EQ(MCfind(bookhash, 42), nullptr);
    MClookup(b, WHITE, 0);
    MCclear();
    EXPECT_EQ(getblksize.load(), 0);
    EXPECT_EQ(MCfind(MChash, MChashkey(b, BLACK)), nullptr);
}

// Keys that share a bucket chain: later records are linked at the end and found.
// Resident pages of a bucket table (mincore).
size_t residentpages(const void* table) {
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    // Rounds up to whole pages, as mincore fills one byte per page, with the residency in its
    // lowest bit. A failed call gives SIZE_MAX, which cannot pass the checks for 0 pages.
    const size_t n = (MC_BUCKETS * sizeof(void*) + page - 1) / page;
    std::vector<unsigned char> in(n);
    if (mincore(const_cast<void*>(table), n * page, in.data()) != 0) return SIZE_MAX;
    size_t r = 0;
    for (unsigned char c : in) r += c & 1;
    return r;
}

// Keys pick their buckets at random, so a search touches pages all over each table; emptying a
// table hands them back, and the process does not grow search after search.
TEST_F(Tree, EmptyTablesHandTheirPagesBack) {
    MCroot.moveno = 20;
    std::mt19937 rng(5);
    for (int n = 0; n < 200; ++n) {
        Board b;
        startposition(b);
        for (Pos p = FIRSTSQ; p <= LASTSQ; ++p)
            if (isplaying(p) && rng() % 3 == 0) b[p] = static_cast<int8_t>(1 + rng() % 2);
        MClookup(b, BLACK, 1);
        bookrec* r = static_cast<bookrec*>(std::calloc(1, sizeof(bookrec)));
        r->key = MChashkey(b, WHITE);
        // A key already in the table is not linked twice; the new record never entered the table,
        // so it is freed here.
        if (MCfind(bookhash, r->key)) {
            std::free(r);
            continue;
        }
        booklink(r);
    }
    EXPECT_GT(residentpages(MChash), 100u);
    EXPECT_GT(residentpages(bookhash), 100u);
    MCclear();
    bookclear();
    // Pages are counted before any lookup, because reading a bucket touches its page again.
    EXPECT_EQ(residentpages(MChash), 0u);
    EXPECT_EQ(residentpages(bookhash), 0u);
    // Still a table: every head reads null, and it fills again.
    Board b;
    startposition(b);
    EXPECT_EQ(MCfind(MChash, MChashkey(b, BLACK)), nullptr);
    EXPECT_NE(*MClookup(b, BLACK, 1), nullptr);
    EXPECT_EQ(MCfind(MChash, MChashkey(b, BLACK)), *MClookup(b, BLACK, 1));
}

TEST_F(Tree, ChainsKeepEveryKey) {
    for (uint64_t i = 0; i < 5; ++i) {
        bookrec* r = static_cast<bookrec*>(std::calloc(1, sizeof(bookrec)));
        // Keys a multiple of MC_BUCKETS apart share a bucket, here 77. The sixth key, never
        // linked, sends the search to the end of the chain.
        r->key = 77 + i * MC_BUCKETS;
        booklink(r);
    }
    for (uint64_t i = 0; i < 5; ++i) EXPECT_NE(MCfind(bookhash, 77 + i * MC_BUCKETS), nullptr);
    EXPECT_EQ(MCfind(bookhash, 77 + 5 * MC_BUCKETS), nullptr);
    EXPECT_EQ(bookhash[77]->key, 77u);
}

TEST_F(Tree, TwoThreadsCreateOneNode) {
    std::mt19937 rng(3);
    MCroot.moveno = 20;
    for (int round = 0; round < 20; ++round) {
        MCclear();
        Board b;
        startposition(b);
        int k = BLACK;
        // Plays 6 to 25 random plies, so the rounds reach different positions. Play stops at a
        // side without a move, and that side is then looked up, so a childless node can occur.
        for (int ply = 0; ply < 6 + round; ++ply) {
            std::vector<Pos> m;
            for (Pos p = FIRSTSQ; p <= LASTSQ; ++p)
                if (canput(b, k, p)) m.push_back(p);
            if (m.empty()) break;
            putstone(b, k, m[rng() % m.size()]);
            k = 3 - k;
        }
        MCnode** l1 = nullptr;
        MCnode** l2 = nullptr;
        std::thread t1([&] { l1 = MClookup(b, k, 1); });
        std::thread t2([&] { l2 = MClookup(b, k, 1); });
        t1.join();
        t2.join();
        EXPECT_EQ(l1, l2);
        // One block for the node and one for its children, if it has any. A second node charged by
        // the other thread would raise the count.
        EXPECT_EQ(blkcount.load(), (*l1)->nchildren ? 2 : 1);
        EXPECT_EQ(MCnodes().size(), 1u);
    }
}

} // namespace
