#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <random>
#include <thread>

#include "board/random.h"
#include "board/randomgame.h"
#include "report/report.h"
#include "search/hashfile.h"
#include "search/search.h"
#include "search/workers.h"
#include "searchtest.h"
#include "testscale.h"

namespace {

class Search : public ::testing::Test {
  protected:
    void SetUp() override {
        startsearch();
        MCclear();
        bookclear();
        MClimitsetting = 500;
        MCtimesetting = 0;
    }
};

// A plain negamax over the exact disc difference: the final margin for k with best play.
int solve(const Board& b, int k, bool passed = false) {
    int best = -100;
    bool moved = false;
    for (Pos p = FIRSTSQ; p <= LASTSQ; ++p) {
        if (!canput(b, k, p)) continue;
        moved = true;
        Board c = b;
        putstone(c, k, p);
        best = std::max(best, -solve(c, 3 - k));
    }
    if (moved) return best;
    if (passed) return k == BLACK ? discdiff(b) : -discdiff(b);
    return -solve(b, 3 - k, true);
}

// Random games stopped with `empties` empty squares and at least two moves for the mover.
std::vector<std::pair<Board, int>> endgames(int empties, int want, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<std::pair<Board, int>> out;
    while (static_cast<int>(out.size()) < want) {
        const RandomGame g = randomgame(rng, empties);
        int moves = 0;
        for (Pos p = FIRSTSQ; p <= LASTSQ; ++p) moves += canput(g.b, g.k, p);
        if (emptycount(g.b) == empties && moves >= 2) out.push_back({g.b, g.k});
    }
    return out;
}

TEST_F(Search, PlayoutCountAndDescentRule) {
    auto [b, k] = endgames(30, 1, 11)[0];
    MClimitsetting = SANITIZED ? 100 : 500;
    Pos m = MCsearch(SearchRoot{b, k, 31});
    EXPECT_TRUE(canput(b, k, m));
    EXPECT_GE(MCcount.load(), MClimitsetting);
    EXPECT_LE(MCcount.load(), MClimitsetting + 3);
    const MCnode* root = MCfind(MChash, MChashkey(b, k));
    ASSERT_NE(root, nullptr);
    int visits = 0;
    for (int i = 0; i < root->nchildren; ++i) {
        const MCchild& c = root->children[i];
        if (c.count < 0) continue;
        visits += c.count;
        Board after = b;
        putstone(after, k, c.pos);
        // Nine leaf visits, descended into on the tenth. The workers read a count before their
        // backups raise it, so each of them may take a leaf visit it read at 8: a child without
        // a node may reach 8 + MC_THREADS, never more.
        const bool node = MCfind(MChash, MChashkey(after, 3 - k)) != nullptr;
        EXPECT_TRUE(!node || c.count >= 10) << c.count;
        EXPECT_TRUE(node || c.count <= 8 + MC_THREADS) << c.count;
        EXPECT_EQ(c.evaluated, c.count > 0 ? 1 : c.evaluated); // from move 8 on: a network value
    }
    EXPECT_LE(visits, root->visits);
    EXPECT_EQ(lastsummary().moveno, 31);
    EXPECT_EQ(lastsummary().turn, k);
    EXPECT_EQ(lastsummary().playouts, MCcount.load());
}

// A search from an explicit root reads nothing of the shared position, changes none of it, and
// tells its reporter what it found about that root.
TEST_F(Search, ExplicitRootLeavesTheSharedPositionAlone) {
    auto [b, k] = endgames(30, 1, 12)[0];
    Board shared;
    startposition(shared);
    board = shared; // the opening rule would answer D3 here
    turn = WHITE;
    moveno = 1;
    MClimitsetting = SANITIZED ? 50 : 200;
    int started = 0;
    std::vector<SearchSummary> got;
    setsearchreporter({[&] { ++started; }, [&](const SearchSummary& s) { got.push_back(s); }});
    const Pos m = MCsearch(SearchRoot{b, k, 31});
    setsearchreporter(keepsummary());
    EXPECT_TRUE(canput(b, k, m));
    EXPECT_EQ(board, shared);
    EXPECT_EQ(turn.load(), WHITE);
    EXPECT_EQ(moveno.load(), 1);
    const MCnode* root = MCfind(MChash, MChashkey(b, k));
    ASSERT_NE(root, nullptr);
    EXPECT_GT(root->nchildren, 1);
    EXPECT_EQ(MCfind(MChash, MChashkey(shared, WHITE)), nullptr);
    EXPECT_EQ(started, 1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].moveno, 31);
    EXPECT_EQ(got[0].turn, k);
    EXPECT_GE(got[0].playouts, MClimitsetting);
    EXPECT_GT(got[0].depth, 0);
}

// Whatever the key tables hold, a search ends: with every entry equal all positions share one
// key and a playout can go round the root's node; past any game's depth the playout ends as a
// rollout would, without looking the position up. The answer is still one of the root's moves.
TEST_F(Search, DegenerateKeyTablesCannotRecurseWithoutBound) {
    for (int i = 0; i < 100; ++i) keyBlack[i] = keyWhite[i] = 12345;
    auto [b, k] = endgames(30, 1, 13)[0];
    for (int n = 0; n < 20; ++n) {
        Board c = b;
        const double v = MCplayout(c, k, MC_MAXDEPTH + 1, false);
        EXPECT_TRUE(v == 0.0 || v == 0.5 || v == 1.0) << v;
        EXPECT_TRUE(gameover(c)); // played out to the end
    }
    EXPECT_TRUE(MCnodes().empty());

    MClimitsetting = SANITIZED ? 20 : 100;
    const Pos m = MCsearch(SearchRoot{b, k, 31});
    const int depth = maxdepth.load();
    MCclear();
    MCfillkeys();
    EXPECT_TRUE(canput(b, k, m));
    EXPECT_LE(depth, MC_MAXDEPTH + 1);
}

// ---- Searches of their own

// Two searches, each with its own tables, root, counters and workers, search two positions at
// the same time (each waits, in its reporter's start, until the other has started too): each
// answers with a legal move of its own root, from a tree of its own, and the default search
// is left as it was.
TEST(TwoSearches, SearchDifferentPositionsAtOnce) {
    startsearch();
    MCclear();
    const int limit = SANITIZED ? 20 : 200;
    struct Side {
        ::Search search;
        SearchRoot root;
        Pos move = -1;
        std::vector<SearchSummary> summaries;
    };
    Side sides[2];
    const FirstMovesGame games[2] = {firstmovesgame(30), firstmovesgame(40)};
    std::mutex m;
    std::condition_variable cv;
    int started = 0;
    bool together = true;
    for (int i = 0; i < 2; ++i) {
        Side& s = sides[i];
        s.root = SearchRoot{games[i].b, games[i].k, 61 - games[i].left};
        s.search.limitsetting = limit;
        s.search.start();
        s.search.setreporter(
            {[&] {
                 std::unique_lock<std::mutex> l(m);
                 ++started;
                 cv.notify_all();
                 if (!cv.wait_for(l, std::chrono::seconds(60), [&] { return started == 2; }))
                     together = false;
             },
             [&s](const SearchSummary& r) { s.summaries.push_back(r); }});
    }
    ASSERT_NE(sides[0].root.board, sides[1].root.board);
    std::thread a([&] { sides[0].move = sides[0].search.search(sides[0].root); });
    std::thread b([&] { sides[1].move = sides[1].search.search(sides[1].root); });
    a.join();
    b.join();
    EXPECT_TRUE(together) << "one search waited for the other";
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const Side& s = sides[i];
        const Side& other = sides[1 - i];
        EXPECT_TRUE(canput(s.root.board, s.root.turn, s.move)) << s.move;
        EXPECT_GE(s.search.count.load(), limit);
        EXPECT_LE(s.search.count.load(), limit + MC_THREADS - 1);
        ASSERT_EQ(s.summaries.size(), 1u);
        EXPECT_EQ(s.summaries[0].moveno, s.root.moveno);
        EXPECT_EQ(s.summaries[0].turn, s.root.turn);
        const MCnode* top = s.search.tree.find(s.root.board, s.root.turn);
        ASSERT_NE(top, nullptr);
        EXPECT_EQ(s.search.tree.nodes().front(), top);
        EXPECT_EQ(s.search.tree.find(other.root.board, other.root.turn), nullptr);
        bool listed = false;
        for (int j = 0; j < top->nchildren; ++j) listed |= top->children[j].pos == s.move;
        EXPECT_TRUE(listed);
    }
    EXPECT_TRUE(MCnodes().empty());
}

// A book belongs to its search: a record linked into one search's book, or a hash file loaded
// into it with the key tables the file holds, answers that search only.
TEST(TwoSearches, EachSearchHasItsOwnBookAndKeyTables) {
    startsearch();
    ::Search a, b;
    a.start();
    b.start();
    EXPECT_NE(a.tree.keyBlack[0], b.tree.keyBlack[0]); // each drew its own
    Board start;
    startposition(start);
    bookrec* r = static_cast<bookrec*>(std::calloc(1, sizeof(bookrec)));
    r->key = a.tree.key(start, BLACK);
    r->visits = 10000;
    r->nchildren = 1;
    r->child[0] = {0, 0.5f, 5, 0, posof(5, 6)};
    a.tree.booklink(r);
    EXPECT_EQ(a.bookmove(start, BLACK), posof(5, 6));
    EXPECT_EQ(b.bookmove(start, BLACK), 0);
    EXPECT_EQ(bookmove(start, BLACK), 0);

    // Saved from a, loaded into b: b takes a's key tables and finds the record; a keeps its own.
    std::string path = "/tmp/kelmo-two-XXXXXX";
    ASSERT_NE(mkdtemp(path.data()), nullptr);
    path += "/a.hash";
    a.tree.clear();
    Board after = start;
    putstone(after, BLACK, posof(5, 6));
    MCnode* n = *a.tree.lookup(after, WHITE, 1, 2);
    n->visits = 20001;
    ASSERT_GT(n->nchildren, 0);
    n->children[0].count = 7;
    hashsave(a.tree, path);
    const uint64_t defaultkey = keyBlack[0];
    const uint64_t bkey = b.tree.keyBlack[0];
    ASSERT_TRUE(hashload(b.tree, path));
    EXPECT_EQ(b.tree.keyBlack[0], a.tree.keyBlack[0]);
    EXPECT_NE(b.tree.keyBlack[0], bkey);
    EXPECT_EQ(keyBlack[0], defaultkey);
    EXPECT_EQ(b.tree.booksize(), 1u);
    EXPECT_EQ(b.bookmove(after, WHITE), n->children[0].pos);
    std::remove(path.c_str());
}

// Proofs: with three empty squares the search proves the position. A win is played when
// there is one; a root whose every move loses reports PROVEN_LOSS (確率=-10.00 on the status
// line) and plays its first move.
TEST_F(Search, ProvenEndgames) {
    int wins = 0, losses = 0;
    for (auto& [b, k] : endgames(3, SANITIZED ? 8 : 40, 5)) {
        const int margin = solve(b, k);
        const Pos m = MCsearch(SearchRoot{b, k, 58});
        ASSERT_TRUE(canput(b, k, m));
        Board after = b;
        putstone(after, k, m);
        const MCnode* root = MCfind(MChash, MChashkey(b, k));
        if (margin > 0) {
            ++wins;
            EXPECT_GT(-solve(after, 3 - k), 0) << "a winning move exists but was not played";
            EXPECT_EQ(lastsummary().value, PROVEN_WIN);
        } else if (margin < 0) {
            ++losses;
            EXPECT_EQ(lastsummary().value, PROVEN_LOSS);
            EXPECT_EQ(m, root->children[0].pos);
        }
    }
    EXPECT_GT(wins, SANITIZED ? 1 : 5);
    EXPECT_GT(losses, SANITIZED ? 1 : 5);
}

TEST_F(Search, RolloutMoveRanks) {
    seedrand(99);
    // Two legal moves: each half of the time.
    Board two = parseboard({"XO......", "........", "........", "........", "........", "........",
                            "......OX", "........"});
    std::map<Pos, int> got;
    for (int i = 0; i < 20000; ++i) ++got[MCrolloutMove(two, BLACK)];
    ASSERT_EQ(got.size(), 2u);
    for (auto& [p, n] : got) EXPECT_NEAR(n / 20000.0, 0.5, 0.02) << p;

    // Many moves: ranks 0, 1, 2 come with 1/2, 1/4, 1/8.
    auto [many, k] = endgames(40, 1, 4)[0];
    int n = 0;
    for (Pos p = FIRSTSQ; p <= LASTSQ; ++p) n += canput(many, k, p);
    ASSERT_GE(n, 4);
    got.clear();
    for (int i = 0; i < 20000; ++i) ++got[MCrolloutMove(many, k)];
    std::vector<int> counts;
    for (auto& [p, times] : got) counts.push_back(times);
    std::sort(counts.rbegin(), counts.rend());
    ASSERT_GE(counts.size(), 3u);
    EXPECT_NEAR(counts[0] / 20000.0, 0.5, 0.02);
    EXPECT_NEAR(counts[1] / 20000.0, 0.25, 0.02);
    EXPECT_NEAR(counts[2] / 20000.0, 0.125, 0.015);

    Board none = parseboard({"X.......", "........", "........", "........", "........", "........",
                             "........", "........"});
    EXPECT_EQ(MCrolloutMove(none, WHITE), 0);
    Board one = parseboard({"XO......", "........", "........", "........", "........", "........",
                            "........", "........"});
    for (int i = 0; i < 50; ++i) EXPECT_EQ(MCrolloutMove(one, BLACK), posof(1, 3));
}

TEST_F(Search, RolloutPlaysToTheEnd) {
    seedrand(5);
    Board b;
    startposition(b);
    int w = 0;
    for (int i = 0; i < 200; ++i) {
        Board c = b;
        double r = MCrollout(c, BLACK);
        EXPECT_TRUE(gameover(c));
        const int d = discdiff(c);
        EXPECT_EQ(r, d > 0 ? 1.0 : d < 0 ? 0.0 : 0.5);
        w += r == 1.0;
    }
    EXPECT_GT(w, 0);
}

// ---- The book

Board rotate(const Board& b, int s) {
    Board t = b;
    for (int row = 1; row <= 8; ++row)
        for (int col = 1; col <= 8; ++col) {
            Pos to = s == 1   ? posof(col, row)
                     : s == 2 ? posof(9 - col, 9 - row)
                     : s == 3 ? posof(9 - row, 9 - col)
                              : posof(row, col);
            t[to] = b[posof(row, col)];
        }
    return t;
}

Pos rotatepos(Pos p, int s) {
    Board b{};
    b[p] = 1;
    Board t = rotate(b, s);
    for (Pos q = 0; q < 100; ++q)
        if (t[q] == 1) return q;
    return 0;
}

void addbook(const Board& b, int k, int visits, std::vector<std::pair<Pos, int>> moves) {
    bookrec* r = static_cast<bookrec*>(std::calloc(1, sizeof(bookrec)));
    r->key = MChashkey(b, k);
    r->visits = visits;
    r->nchildren = static_cast<int>(moves.size());
    for (size_t i = 0; i < moves.size(); ++i) {
        r->child[i].pos = moves[i].first;
        r->child[i].count = moves[i].second;
    }
    booklink(r);
}

Board afterd3() {
    Board b;
    startposition(b);
    putstone(b, BLACK, 31);
    return b;
}

TEST_F(Search, BookThresholdAndSums) {
    Board b = afterd3();
    EXPECT_EQ(bookmove(b, WHITE), 0); // empty book
    addbook(b, WHITE, 9999, {{32, 5}});
    EXPECT_EQ(bookmove(b, WHITE), 0);
    bookclear();
    addbook(b, WHITE, 10000, {{30, 5}});
    EXPECT_EQ(bookmove(b, WHITE), 30);
    bookclear();
    addbook(b, WHITE, 20000, {{30, 0}, {48, 0}});
    EXPECT_EQ(bookmove(b, WHITE), 0); // counts sum to 0
    bookclear();
    // A proven move lowers the running total and is never drawn.
    addbook(b, WHITE, 20000, {{30, 5}, {48, -100}, {50, 200}});
    seedrand(1);
    std::map<Pos, int> got;
    for (int i = 0; i < 2000; ++i) ++got[bookmove(b, WHITE)];
    EXPECT_EQ(got.count(48), 0u);
    EXPECT_GT(got[30], 0);
    EXPECT_GT(got[50], got[30]);
}

TEST_F(Search, BookSymmetries) {
    Board p = afterd3(); // not symmetric under a 180-degree turn
    addbook(p, WHITE, 15000, {{30, 7}});
    EXPECT_EQ(bookmove(rotate(p, 3), WHITE), rotatepos(30, 3));
    // The book answers the search without a search.
    MCcount = 0;
    EXPECT_EQ(MCsearch(SearchRoot{rotate(p, 3), WHITE, 2}), rotatepos(30, 3));
    EXPECT_EQ(MCcount.load(), 0);

    // Equal visits under two symmetries: the lower one (1) wins over 3.
    bookclear();
    Board q = afterd3();
    putstone(q, WHITE, 30);
    ASSERT_NE(MChashkey(rotate(q, 1), BLACK), MChashkey(rotate(q, 3), BLACK));
    addbook(rotate(q, 3), BLACK, 12000, {{rotatepos(21, 3), 1}});
    addbook(rotate(q, 1), BLACK, 12000, {{rotatepos(22, 1), 1}});
    EXPECT_EQ(bookmove(q, BLACK), 22);
    // More visits win whatever the symmetry.
    addbook(rotate(q, 2), BLACK, 12001, {{rotatepos(23, 2), 1}});
    EXPECT_EQ(bookmove(q, BLACK), 23);
}

TEST_F(Search, IllegalBookMoveIsIgnored) {
    Board b = afterd3();
    addbook(b, WHITE, 50000, {{10, 3}}); // A1 is not legal here
    MClimitsetting = 40;
    Pos m = MCsearch(SearchRoot{b, WHITE, 2});
    EXPECT_TRUE(canput(b, WHITE, m));
    EXPECT_GE(MCcount.load(), 40);
    bookclear();
    addbook(b, WHITE, 50000, {{5000, 3}}); // not a square at all
    EXPECT_TRUE(canput(b, WHITE, MCsearch(SearchRoot{b, WHITE, 2})));
}

// ---- Searches on time

int msince(std::chrono::steady_clock::time_point t0) {
    return static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0)
            .count());
}

// On time the playout count does not matter: a search runs to its time, with more than the
// first playout of each worker, and ends within about a playout of it (the workers finish the
// playouts they are in, each of which takes about time * workers / playouts).
TEST_F(Search, TimedSearchRunsForItsTimeWhateverTheCount) {
    auto [b, k] = endgames(30, 1, 21)[0];
    const int ms = SANITIZED ? 800 : 300;
    for (const int playouts : {1, 1000000}) {
        MClimitsetting = playouts;
        MCtimesetting = ms;
        const auto t0 = std::chrono::steady_clock::now();
        const Pos m = MCsearch(SearchRoot{b, k, 31});
        const int took = msince(t0);
        MCtimesetting = 0;
        EXPECT_TRUE(canput(b, k, m));
        const int made = MCcount.load();
        EXPECT_GT(made, MC_THREADS) << "playouts " << playouts;
        EXPECT_EQ(lastsummary().playouts, made);
        EXPECT_GE(took, ms) << "playouts " << playouts;
        const int playout = ms * MC_THREADS / std::max(made, 1);
        EXPECT_LE(took, ms + std::max(300, 3 * playout)) << "playouts " << playouts;
    }
    // Back to playouts: the count rules again.
    MClimitsetting = 20;
    MCsearch(SearchRoot{b, k, 31});
    EXPECT_GE(MCcount.load(), 20);
    EXPECT_LE(MCcount.load(), 20 + MC_THREADS - 1);
}

// A root proven won or lost ends a search on time at once: its answer can only repeat itself.
TEST_F(Search, ProvenRootEndsATimedSearchEarly) {
    int proven = 0;
    for (auto& [b, k] : endgames(3, 12, 5)) {
        const int margin = solve(b, k);
        if (margin == 0) continue; // a draw is never proven: it would take the whole time
        MCtimesetting = 20000;
        const auto t0 = std::chrono::steady_clock::now();
        const Pos m = MCsearch(SearchRoot{b, k, 58});
        const int took = msince(t0);
        MCtimesetting = 0;
        EXPECT_TRUE(canput(b, k, m));
        EXPECT_LT(took, 10000);
        EXPECT_EQ(lastsummary().value, margin > 0 ? PROVEN_WIN : PROVEN_LOSS);
        if (++proven == 4) break;
    }
    EXPECT_EQ(proven, 4);
}

TEST_F(Search, RootWithoutMovesGivesZero) {
    Board b = parseboard({"XO......", "........", "........", "........", "........", "........",
                          "........", "........"});
    MClimitsetting = 10;
    EXPECT_EQ(MCsearch(SearchRoot{b, WHITE, 10}), 0);
}

TEST_F(Search, OpeningRuleAtMoveOne) {
    Board b;
    startposition(b);
    MClimitsetting = 20;
    EXPECT_EQ(MCsearch(SearchRoot{b, BLACK, 1}), 31);
    // the rule ignores the position: 31 is not legal for white
    EXPECT_EQ(MCsearch(SearchRoot{b, WHITE, 1}), 31);
}

} // namespace
