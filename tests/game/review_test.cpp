// Reviewing a game: what each ply cost its mover, the exact margins near the end, the
// review's thread (progress, stop, the activity rules) and its own search.
#include "game/review.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "board/rules.h"
#include "gametest.h"
#include "reviewgame.h"
#include "search/driver.h"
#include "search/tree.h"
#include "testboard.h"

namespace {

// Waits until the review's thread and its activity have ended.
void finish(const GameReview& r) {
    ASSERT_TRUE(eventually([&] { return !r.running(); }, 120000));
    waitidle();
}

PositionEval searched(double blackchance) {
    PositionEval e;
    e.done = true;
    e.turn = BLACK;
    e.chance = blackchance;
    return e;
}

PositionEval exact(int blackmargin) {
    PositionEval e = searched(blackmargin > 0 ? 1.0 : blackmargin < 0 ? 0.0 : 0.5);
    e.exact = true;
    e.margin = blackmargin;
    return e;
}

// Each ply's loss is the mover's drop: black's figures turned to white's view for white's
// moves, discs only between two exact positions, nothing for a pass or an unfinished end.
TEST(ReviewLosses, FromEachMoversSide) {
    GameHistory h;
    h.plies = {{BLACK, 31}, {WHITE, 0},  {BLACK, 40}, {WHITE, 50},
               {BLACK, 60}, {WHITE, 61}, {BLACK, 70}};
    const std::vector<PositionEval> e = {
        searched(0.70), // black's move drops 0.10 ...
        searched(0.60), // ... white passes ...
        searched(0.60), // ... black's move finds a win the search had not seen
        exact(4),       // white keeps the margin
        exact(4),       // black gives away 6 discs and the win
        exact(-2),      // white's move ends where nothing is analysed yet
        PositionEval{}, exact(8),
    };
    const std::vector<PlyLoss> l = plylosses(h, e);
    ASSERT_EQ(l.size(), h.plies.size());
    struct Want {
        bool known, exact;
        double chance;
        int discs;
        double weight;
    } const want[] = {
        {true, false, 0.10, 0, 1.0}, {true, false, 0.0, 0, 0.0}, {true, false, -0.40, 0, -4.0},
        {true, true, 0.0, 0, 0.0},   {true, true, 1.0, 6, 10.0}, {false, false, 0.0, 0, 0.0},
        {false, false, 0.0, 0, 0.0},
    };
    for (size_t i = 0; i < l.size(); ++i) {
        EXPECT_EQ(l[i].known, want[i].known) << i;
        EXPECT_EQ(l[i].exact, want[i].exact) << i;
        EXPECT_NEAR(l[i].chance, want[i].chance, 1e-9) << i;
        EXPECT_EQ(l[i].discs, want[i].discs) << i;
        EXPECT_NEAR(l[i].weight, want[i].weight, 1e-9) << i;
    }
    // Between exact positions that keep the result, discs alone count.
    h.plies = {{WHITE, 31}};
    const std::vector<PlyLoss> d = plylosses(h, {exact(20), exact(28)});
    EXPECT_EQ(d[0].discs, 8);
    EXPECT_DOUBLE_EQ(d[0].weight, 2.0);
}

TEST(ReviewLosses, MistakesAreTheThreeHeaviestInPlayOrder) {
    auto loss = [](double weight) {
        PlyLoss l;
        l.known = true;
        l.weight = weight;
        return l;
    };
    PlyLoss unknown = loss(50);
    unknown.known = false;
    struct Case {
        std::vector<PlyLoss> losses;
        std::vector<size_t> want;
    } const cases[] = {
        {{loss(0.2), loss(0.99), loss(-3)}, {}},
        {{loss(1.0), loss(0.5)}, {0}},
        {{loss(2), loss(9), loss(1.5), loss(7), loss(3), unknown}, {1, 3, 4}},
        {{loss(4), loss(4), loss(4), loss(4)}, {0, 1, 2}},
    };
    for (const Case& c : cases) EXPECT_EQ(mistakes(c.losses), c.want);
}

TEST(ReviewLine, SaysTheSideToMovesFigureAndBestMove) {
    PositionEval e = searched(0.38);
    e.turn = WHITE;
    e.best = posof(4, 3);
    EXPECT_EQ(evaluationline(e), "白 勝率 62% · 最善 c4");
    e = exact(-4);
    e.turn = WHITE;
    e.best = posof(5, 6);
    EXPECT_EQ(evaluationline(e), "白 +4 確定 · 最善 f5");
    e.best = 0;
    e.turn = BLACK;
    EXPECT_EQ(evaluationline(e), "黒 -4 確定 · 最善 パス");
    e.turn = 0;
    EXPECT_EQ(evaluationline(e), "終局 · 白の勝ち +4");
    EXPECT_EQ(evaluationline(exact(0) /* turn black */), "黒 +0 確定 · 最善 パス");
    EXPECT_EQ(evaluationline(PositionEval{}), "");
}

class Review : public Game {};

// A won ending thrown away: every position is exact, the margins are the solver's listing,
// and the one move that gave discs away is the one mistake.
TEST_F(Review, ExactMarginsNearTheEnd) {
    const Ending end = thirdending();
    const GameHistory h = thrownwin();
    ASSERT_EQ(end.scores.at(squareat("a6")), 30);
    ASSERT_EQ(end.scores.at(squareat("b7")), 0);
    std::vector<size_t> heard;
    GameReview r;
    ReviewOptions o;
    o.playouts = 3;
    ASSERT_TRUE(r.start(h, o, [&](size_t i, const PositionEval& e) {
        EXPECT_TRUE(e.done);
        heard.push_back(i);
    }));
    finish(r);
    const size_t n = h.plies.size() + 1;
    ASSERT_EQ(r.total(), n);
    EXPECT_EQ(r.done(), n);
    std::vector<size_t> order(n);
    for (size_t i = 0; i < n; ++i) order[i] = i;
    EXPECT_EQ(heard, order); // one by one, in order
    EXPECT_EQ(statustext(), "Review " + std::to_string(n) + "/" + std::to_string(n));

    const std::vector<PositionEval> e = r.evals();
    EXPECT_EQ(e[0].turn, BLACK);
    EXPECT_EQ(e[0].margin, 30);
    EXPECT_EQ(e[0].best, squareat("a6"));
    EXPECT_EQ(e[0].chance, 1.0);
    for (size_t i = 1; i < n; ++i) {
        EXPECT_TRUE(e[i].exact) << i;
        EXPECT_EQ(e[i].margin, 0) << i; // perfect play keeps the draw
        EXPECT_EQ(e[i].chance, 0.5) << i;
        const GamePosition at = positionafter(h, i);
        if (i + 1 < n) {
            EXPECT_EQ(e[i].turn, at.turn) << i;
            if (hasmove(at.board, at.turn))
                EXPECT_TRUE(canput(at.board, at.turn, e[i].best)) << i;
            else
                EXPECT_EQ(e[i].best, 0) << i;
        }
    }
    EXPECT_EQ(e[n - 1].turn, 0); // over
    EXPECT_EQ(finaldiff(discdiff(lastposition(h).board), emptycount(lastposition(h).board)), 0);

    const std::vector<PlyLoss> l = plylosses(h, e);
    EXPECT_TRUE(l[0].exact);
    EXPECT_EQ(l[0].discs, 30);
    EXPECT_DOUBLE_EQ(l[0].chance, 0.5);
    for (size_t i = 1; i < l.size(); ++i) EXPECT_EQ(l[i].discs, 0) << i;
    EXPECT_EQ(mistakes(l), std::vector<size_t>{0});
}

// A forced pass: the position says who passes, with no best move; the search looks at the
// board with the other side to move. Either side's figures are turned to black's: the sure
// winner's chance is far from even, the solver's margin is black's.
TEST_F(Review, PassPositionsAndEitherSide) {
    for (int k : {BLACK, WHITE}) {
        const char me = k == BLACK ? 'X' : 'O', you = k == BLACK ? 'O' : 'X';
        const std::string top = {me, you, '.', '.', '.', '.', '.', '.'};
        const std::string bottom = {'.', '.', '.', '.', '.', '.', you, me};
        GameHistory h;
        h.start = parseboard(
            {top, "........", "........", "........", "........", "........", "........", bottom});
        h.startturn = k;
        h.startmoveno = 10;
        h.plies = {{k, posof(1, 3)}, {macroinv(k), 0}, {k, posof(8, 6)}};
        const int sign = k == BLACK ? 1 : -1;
        for (int exactfrom : {0, 60}) {
            GameReview r;
            ReviewOptions o;
            o.playouts = 3;
            o.exactfrom = exactfrom;
            ASSERT_TRUE(r.start(h, o));
            finish(r);
            const std::vector<PositionEval> e = r.evals();
            ASSERT_EQ(e.size(), 4u);
            EXPECT_EQ(e[0].exact, exactfrom > 0);
            EXPECT_EQ(e[1].turn, macroinv(k));
            EXPECT_EQ(e[1].best, 0);
            EXPECT_EQ(e[2].turn, k);
            EXPECT_EQ(e[2].best, posof(8, 6)); // the only move, and it ends the game
            for (int i : {1, 2}) EXPECT_GT(sign * (e[i].chance - 0.5), 0.3) << i;
            EXPECT_TRUE(e[3].exact);
            EXPECT_EQ(e[3].turn, 0);
            EXPECT_EQ(e[3].margin, sign * 64); // 6 - 0 with the 58 empty squares
            for (int i : {0, 1, 2}) {
                if (exactfrom > 0) {
                    EXPECT_EQ(e[i].margin, sign * 64) << i;
                }
            }
            const std::vector<PlyLoss> l = plylosses(h, e);
            EXPECT_TRUE(l[1].known);
            EXPECT_EQ(l[1].weight, 0.0); // the pass
        }
    }
}

// Searched positions from the start: a legal best move for the side to move everywhere.
TEST_F(Review, SearchedPositionsHaveLegalBestMoves) {
    GameHistory h;
    startposition(h.start);
    int k = BLACK;
    for (const char* m : {"f5", "d6", "c3", "d3", "c4"}) {
        h.plies.push_back({k, squareat(m)});
        k = macroinv(k);
    }
    GameReview r;
    ReviewOptions o;
    o.playouts = 3;
    ASSERT_TRUE(r.start(h, o));
    finish(r);
    const std::vector<PositionEval> e = r.evals();
    for (size_t i = 0; i < e.size(); ++i) {
        const GamePosition at = positionafter(h, i);
        EXPECT_TRUE(e[i].done && !e[i].exact) << i;
        EXPECT_EQ(e[i].turn, at.turn) << i;
        EXPECT_TRUE(canput(at.board, at.turn, e[i].best)) << i;
    }
}

// A long game to review: the random game's plies from the start.
GameHistory longgame() {
    GameHistory h;
    startposition(h.start);
    FirstMovesGame g = firstmovesgame(60);
    while (!gameover(g.b)) {
        if (!hasmove(g.b, g.k)) {
            h.plies.push_back({g.k, 0});
            g.k = macroinv(g.k);
            continue;
        }
        for (Pos p = FIRSTSQ; p <= LASTSQ; ++p)
            if (canput(g.b, g.k, p)) {
                putstone(g.b, g.k, p);
                h.plies.push_back({g.k, p});
                break;
            }
        g.k = macroinv(g.k);
    }
    return h;
}

// The review stops between two positions: asked by its owner, or by a play command, which
// then starts once the review's thread has ended.
TEST_F(Review, StopsBetweenPositions) {
    const GameHistory h = longgame();
    ASSERT_GT(h.plies.size(), 50u);
    ReviewOptions o;
    o.playouts = 3;
    o.exactfrom = 0;
    {
        GameReview r;
        ASSERT_TRUE(r.start(h, o, [&](size_t i, const PositionEval&) {
            if (i == 1) r.requeststop();
        }));
        finish(r);
        EXPECT_EQ(r.done(), 2u);
        EXPECT_FALSE(r.evals()[2].done);
        EXPECT_EQ(statustext(), ""); // no stale progress
        EXPECT_EQ(running(), Activity::none);
    }
    GameReview r;
    std::atomic<bool> atone{false}, gamestarted{false};
    ASSERT_TRUE(r.start(h, o, [&](size_t i, const PositionEval&) {
        if (i != 1) return;
        atone = true;
        eventually([] { return stoprequested(); });
    }));
    ASSERT_TRUE(eventually([&] { return atone.load(); }));
    EXPECT_EQ(running(), Activity::inspection);
    startplay(Activity::game, [&] { gamestarted = !r.running(); });
    ASSERT_TRUE(eventually([&] { return !r.running(); }));
    EXPECT_EQ(r.done(), 2u);
    waitidle();
    EXPECT_TRUE(gamestarted.load()); // the game began after the review had ended
    // A review stopped and started again analyses the new game from its first position.
    ASSERT_TRUE(r.start(thrownwin(), ReviewOptions{}));
    finish(r);
    EXPECT_EQ(r.done(), r.total());
    EXPECT_EQ(r.evals()[0].best, squareat("a6"));
}

// The review is an inspection: refused while anything runs, refusing the others meanwhile.
TEST_F(Review, FollowsTheActivityRules) {
    ReviewOptions o;
    o.playouts = 3;
    startpassgame(); // a person is asked for a move
    ASSERT_TRUE(eventually([] { return currenthistory().standing == Standing::waiting; }));
    GameReview r;
    EXPECT_FALSE(r.start(thrownwin(), o));
    EXPECT_EQ(logsince(marker).back(), "*** a game is running");
    EXPECT_FALSE(r.running());
    stopactivity();

    std::atomic<bool> hold{true}, held{false};
    ASSERT_TRUE(r.start(thrownwin(), o, [&](size_t, const PositionEval&) {
        held = true;
        eventually([&] { return !hold.load(); });
    }));
    ASSERT_TRUE(eventually([&] { return held.load(); }));
    GameReview other;
    EXPECT_FALSE(other.start(thrownwin(), o));
    EXPECT_EQ(logsince(marker).back(), "*** the review is running");
    EXPECT_FALSE(r.start(thrownwin(), o)); // one at a time on one object too
    EXPECT_FALSE(startinspection("次の一手", [] {}));
    EXPECT_FALSE(commandallowed());
    EXPECT_EQ(logsince(marker).back(), "*** the review is running");
    hold = false;
    finish(r);
}

// The review searches with its own object: a search of the default object runs beside it, and
// the default search's tree, keys and playout limit stay as the default search left them.
TEST_F(Review, LeavesTheDefaultSearchAlone) {
    Board b;
    startposition(b);
    putstone(b, BLACK, squareat("f5"));
    MClimitsetting = 20;
    GameHistory h;
    startposition(h.start);
    h.plies = {{BLACK, squareat("f5")}, {WHITE, squareat("d6")}, {BLACK, squareat("c3")}};
    ReviewOptions o;
    o.playouts = 7;
    o.exactfrom = 0;
    GameReview r;
    ASSERT_TRUE(r.start(h, o));
    // Beside the review (as the engine's tests search outside the activities).
    EXPECT_TRUE(canput(b, WHITE, MCsearch(SearchRoot{b, WHITE, 2}, false)));
    finish(r);
    EXPECT_EQ(r.done(), 4u);

    const MCnode* root = MCfind(MChash, MChashkey(b, WHITE));
    ASSERT_NE(root, nullptr);
    const int visits = root->visits;
    const size_t nodes = MCnodes().size();
    const uint64_t key = keyBlack[10];
    ASSERT_TRUE(r.start(h, o));
    finish(r);
    EXPECT_EQ(r.done(), 4u);
    EXPECT_EQ(MClimitsetting, 20);
    EXPECT_EQ(keyBlack[10], key);
    EXPECT_EQ(MCnodes().size(), nodes);
    EXPECT_EQ(MCfind(MChash, MChashkey(b, WHITE)), root);
    EXPECT_EQ(root->visits, visits);
}

} // namespace
