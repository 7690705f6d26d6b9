// The inspection commands: their log listings, the numbers they compute, and the numbers they
// hand to the board picture (through a canvas that records calls).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "endgame/solve.h"
#include "exactscore.h"
#include "game/searchview.h"
#include "gametest.h"
#include "report/draw.h"
#include "report/report.h"
#include "search/tree.h"
#include "search/workers.h"
#include "testboard.h"
#include "testscale.h"

namespace {

// The numbers of a picture that are shown: the non-zero ones of the playing squares, by Pos.
using Shown = std::map<Pos, int>;
Shown shown(CellNumbers n) {
    Shown out;
    for (Pos p = FIRSTSQ; p <= LASTSQ; ++p)
        if (isplaying(p) && n[p] != 0) out[p] = n[p];
    return out;
}

// Stands in for the window's image: counts board pictures and keeps the numbers drawn over the
// last one (the window places them; see the picture tests).
struct Recorder : BoardCanvas {
    int boards = 0;
    Board last{};
    int lastmark = -1;
    Shown upper, lower, middle, percents, margins;
    void drawboard(BoardCells b, int mark) override {
        ++boards;
        last = boardof(b);
        lastmark = mark;
        upper.clear();
        lower.clear();
        middle.clear();
        percents.clear();
        margins.clear();
    }
    void drawpercents(BoardCells b, CellNumbers n) override {
        EXPECT_EQ(boardof(b), last);
        for (Pos p = FIRSTSQ; p <= LASTSQ; ++p)
            if (isplaying(p) && n[p] != NOPERCENT) percents[p] = n[p];
    }
    void drawmargins(BoardCells b, CellNumbers n) override {
        EXPECT_EQ(boardof(b), last);
        for (Pos p = FIRSTSQ; p <= LASTSQ; ++p)
            if (isplaying(p) && n[p] != NOMARGIN) margins[p] = n[p];
    }
    void drawnumbers(BoardCells b, CellNumbers u, CellNumbers l) override {
        EXPECT_EQ(boardof(b), last);
        upper = shown(u);
        lower = shown(l);
    }
    void drawnumbers(BoardCells b, CellNumbers n) override {
        EXPECT_EQ(boardof(b), last);
        middle = shown(n);
    }
    bool nonumbers() const { return upper.empty() && lower.empty() && middle.empty(); }
};

void addbook(const Board& b, int k, int visits, const std::vector<bookchild>& moves) {
    bookrec* r = static_cast<bookrec*>(std::calloc(1, sizeof(bookrec)));
    r->key = MChashkey(b, k);
    r->visits = visits;
    r->nchildren = static_cast<int>(moves.size());
    for (size_t i = 0; i < moves.size(); ++i) r->child[i] = moves[i];
    booklink(r);
}

const std::string SEP = "-------------------------";

// Black to move has C1 only; white to move has none.
const Board ONEMOVE = parseboard({"XO......", "........", "........", "........", "........",
                                  "........", "........", "........"});
// The start position after D3, white to move: not symmetric under a transposition.
Board afterd3() {
    Board b;
    startposition(b);
    putstone(b, BLACK, 31);
    return b;
}

class Inspect : public ::testing::Test {
  protected:
    void SetUp() override {
        startengine();
        MCclear();
        bookclear();
        MClimitsetting = SANITIZED ? 3 : 10;
        setcanvas(&canvas);
        static int n = 0;
        marker = "---- inspect " + std::to_string(++n);
        logprint("%s", marker.c_str());
    }
    void TearDown() override { setcanvas(nullptr); }
    std::vector<std::string> lines() const { return logsince(marker); }
    Recorder canvas;
    std::string marker;
};

TEST_F(Inspect, BookListing) {
    Board b = afterd3();
    setposition(b, WHITE, 2);
    addbook(b, WHITE, 12,
            {{0, 0.5f, 7, 0, 30},
             {0, 0.07f, 1234, 0, 48},
             {0, 10.0f, -100, 0, 50},
             {0, -10.0f, -100, 0, 22},
             {0, 0.0f, 0, 0, 80}});
    bookshow();
    EXPECT_EQ(lines(),
              (std::vector<std::string>{SEP, "[3,3] 50% 7", "[3,5]  7% 1234", "[5,5] 1000% -100",
                                        "[4,2] -1000% -100", "[8,8]  0% 0"}));
    // Neither the other side to move nor the transposed position (the book step's symmetry)
    // is looked for.
    Board t{};
    for (Pos p = 0; p < 100; ++p) t[p] = b[p];
    for (int r = 1; r <= 8; ++r)
        for (int c = 1; c <= 8; ++c) t[posof(c, r)] = b[posof(r, c)];
    for (auto [pos, k] : {std::pair{b, BLACK}, std::pair{t, WHITE}}) {
        setposition(pos, k, 2);
        logprint("%s", marker.c_str());
        bookshow();
        EXPECT_EQ(lines(), (std::vector<std::string>{SEP, "Hash not found"})) << k;
    }
}

TEST_F(Inspect, TreeListing) {
    // A single move that ends the game with black ahead: proven won after one playout.
    Board last = parseboard({".OXXXXXX", "XXXXXXXX", "XXXXXXXX", "XXXXXXXX", "XXXXXXXX", "XXXXXXXX",
                             "XXXXXXXX", "XXXXXXXX"});
    setposition(last, BLACK, 60);
    MClimitsetting = 12; // the tenth visit descends into the move and finds the game decided
    MCshowhash();
    EXPECT_EQ(lines(), (std::vector<std::string>{SEP, "[1,1] 1000% -100"}));

    // No move for the side to move: the separator alone.
    setposition(ONEMOVE, WHITE, 30);
    logprint("%s", marker.c_str());
    MCshowhash();
    EXPECT_EQ(lines(), std::vector<std::string>{SEP});

    // One line per root move, in the tree's order.
    Board b = afterd3();
    setposition(b, WHITE, 2);
    logprint("%s", marker.c_str());
    MCshowhash();
    const MCnode* root = MCfind(MChash, MChashkey(b, WHITE));
    ASSERT_NE(root, nullptr);
    ASSERT_EQ(root->nchildren, 3);
    std::vector<std::string> got = lines();
    ASSERT_EQ(got.size(), 4u);
    for (int i = 0; i < 3; ++i) {
        const MCchild& c = root->children[i];
        char head[32], tail[32];
        std::snprintf(head, sizeof head, "[%d,%d] ", c.pos % 9, c.pos / 9);
        std::snprintf(tail, sizeof tail, "%% %d", c.count);
        EXPECT_TRUE(got[i + 1].starts_with(head) && got[i + 1].ends_with(tail)) << got[i + 1];
    }

    // A book answer searches nothing: the table lacks the position.
    MCclear();
    addbook(b, WHITE, 10000, {{0, 0.5f, 5, 0, 30}});
    logprint("%s", marker.c_str());
    MCshowhash();
    EXPECT_EQ(lines(), (std::vector<std::string>{SEP, "Hash not found"}));
}

// A root made by hand: counts and values of its moves.
struct Root {
    std::vector<MCchild> children;
    MCnode node{};
    Root(std::vector<std::pair<int, float>> moves) {
        Pos p = 10;
        for (auto [count, value] : moves) children.push_back({0, value, count, p++, 0, 0});
        node.nchildren = static_cast<int>(children.size());
        node.children = children.data();
    }
};

TEST(MoveNumbers, SoftmaxSharesAndPercentages) {
    struct Case {
        const char* what;
        std::vector<std::pair<int, float>> moves; // on Pos 10, 11, ...
        std::vector<int> share, pct;
    } cases[] = {
        {"one move", {{40, 0.625f}}, {1000}, {62}},
        // weights 1 and exp(-1)
        {"half the visits", {{100, 0.7f}, {50, 0.3f}}, {731, 268}, {70, 30}},
        // below 0.01 truncates to 0 and is not shown; an unvisited move shows nothing
        {"small and unvisited", {{10, 0.009f}, {0, 0.9f}, {10, -0.5f}}, {500, 0, 500}, {0, 0, -50}},
        // a proven loss beside a barely visited move weighs exp(-202): its share truncates to 0
        {"proven loss", {{1, 0.5f}, {-100, -10.0f}}, {1000, 0}, {50, -1000}},
        {"all proven", {{-100, 10.0f}, {-100, -10.0f}}, {500, 500}, {1000, -1000}},
        // the only counts are proven ones and the largest count is 0: no weight to share
        {"nothing visited", {{0, 0.5f}, {-100, 10.0f}}, {0, 0}, {0, 1000}},
        {"no moves", {}, {}, {}},
    };
    for (const Case& c : cases) {
        Root r(c.moves);
        int share[100], pct[100];
        for (int p = 0; p < 100; ++p) share[p] = pct[p] = 77;
        movenumbers(r.node, share, pct);
        for (int p = 0; p < 100; ++p) {
            const size_t i = p - 10;
            EXPECT_EQ(share[p], i < c.share.size() ? c.share[i] : 0) << c.what << " " << p;
            EXPECT_EQ(pct[p], i < c.pct.size() ? c.pct[i] : 0) << c.what << " " << p;
        }
    }
}

TEST_F(Inspect, NumbersGoOverTheSharedBoard) {
    Board b;
    startposition(b);
    b[posof(8, 8)] = 9;
    setposition(b, BLACK, 5);
    int upper[100] = {}, lower[100] = {};
    upper[posof(1, 1)] = 5;
    lower[posof(1, 1)] = 42;
    upper[posof(4, 4)] = 1000;
    lower[posof(8, 8)] = -100;
    boardNumbers2(upper, lower);
    EXPECT_EQ(canvas.boards, 1);
    EXPECT_EQ(canvas.last, b);
    EXPECT_EQ(canvas.lastmark, 0);
    EXPECT_EQ(canvas.upper, (Shown{{posof(1, 1), 5}, {posof(4, 4), 1000}}));
    EXPECT_EQ(canvas.lower, (Shown{{posof(1, 1), 42}, {posof(8, 8), -100}}));
    EXPECT_TRUE(canvas.middle.empty());

    int numbers[100] = {};
    numbers[posof(2, 3)] = 100;
    numbers[posof(4, 4)] = 7;
    boardNumbers1(numbers);
    EXPECT_EQ(canvas.boards, 2);
    EXPECT_EQ(canvas.middle, (Shown{{posof(2, 3), 100}, {posof(4, 4), 7}}));
    EXPECT_TRUE(canvas.upper.empty() && canvas.lower.empty());
}

TEST_F(Inspect, NextMove) {
    // One legal move: all of the share, and its value in percent below it.
    setposition(ONEMOVE, BLACK, 30);
    MCnextmove();
    ASSERT_EQ(canvas.boards, 1);
    EXPECT_EQ(canvas.upper, (Shown{{posof(1, 3), 1000}}));
    const MCnode* root = MCfind(MChash, MChashkey(ONEMOVE, BLACK));
    ASSERT_NE(root, nullptr);
    const int pct = static_cast<int>(root->children[0].value * 100.0f);
    EXPECT_EQ(canvas.lower, (pct != 0 ? Shown{{posof(1, 3), pct}} : Shown{}));
    EXPECT_TRUE(lines().empty());

    // No move: the bare board.
    setposition(ONEMOVE, WHITE, 30);
    MCnextmove();
    EXPECT_EQ(canvas.boards, 2);
    EXPECT_TRUE(canvas.nonumbers());
    EXPECT_TRUE(lines().empty());

    // A book answer: nothing drawn.
    MCclear();
    addbook(ONEMOVE, BLACK, 10000, {{0, 0.5f, 5, 0, posof(1, 3)}});
    setposition(ONEMOVE, BLACK, 30);
    MCnextmove();
    EXPECT_EQ(canvas.boards, 2);
    EXPECT_EQ(lines(), std::vector<std::string>{"Hash not found"});
}

TEST_F(Inspect, RepeatCountsTheMostVisitedMove) {
    MClimitsetting = SANITIZED ? 2 : 4;
    // Below move 8 the leaves are rolled out rather than valued by the network: 300 quick
    // searches.
    const int MOVENO = 5;
    // One legal move: it is the answer of all 100 searches.
    setposition(ONEMOVE, BLACK, MOVENO);
    MCrepeat();
    EXPECT_EQ(canvas.boards, 1);
    EXPECT_EQ(canvas.middle, (Shown{{posof(1, 3), 100}}));
    EXPECT_TRUE(canvas.upper.empty() && canvas.lower.empty());

    // No move: nothing counted, the bare board. (Two network calls a search: left to the
    // window test in sanitizer builds.)
    if (!SANITIZED) {
        setposition(ONEMOVE, WHITE, MOVENO);
        MCrepeat();
        EXPECT_EQ(canvas.boards, 2);
        EXPECT_TRUE(canvas.nonumbers());
        EXPECT_TRUE(lines().empty());
    }

    // The first search answered from the book ends the command: one line, nothing drawn.
    MCclear();
    addbook(ONEMOVE, BLACK, 10000, {{0, 0.5f, 5, 0, posof(1, 3)}});
    setposition(ONEMOVE, BLACK, MOVENO);
    MCcount = 0;
    const int pictures = canvas.boards;
    MCrepeat();
    EXPECT_EQ(MCcount.load(), 0);
    EXPECT_EQ(canvas.boards, pictures);
    EXPECT_EQ(lines(), std::vector<std::string>{"Hash not found"});
}

TEST_F(Inspect, RepeatTalliesAHundredSearches) {
    if (SANITIZED) GTEST_SKIP() << "100 searches more; the single-move case covers the threads";
    MClimitsetting = 4;
    Board b = afterd3();
    setposition(b, WHITE, 2);
    MCrepeat();
    ASSERT_EQ(canvas.boards, 1);
    int total = 0;
    for (auto [p, n] : canvas.middle) {
        total += n;
        // Only white's legal squares C3, E3 and C5.
        EXPECT_TRUE(p == posof(3, 3) || p == posof(3, 5) || p == posof(5, 3)) << p;
    }
    EXPECT_EQ(total, 100);
}

// Near the end the hint writes every legal move's exact final margin (empty squares to the
// winner, the solver's count) without a search; earlier, the search's winning chances.
TEST_F(Inspect, HintIsExactNearTheEnd) {
    const FirstMovesGame g = firstmovesgame(9);
    ASSERT_EQ(g.left, 9);
    setposition(g.b, g.k, 52);
    MCcount = 0;
    const std::string legend = MChint();
    EXPECT_EQ(MCcount.load(), 0); // no search
    Shown want;
    for (Pos p = FIRSTSQ; p <= LASTSQ; ++p)
        if (canput(g.b, g.k, p)) {
            Board after = g.b;
            putstone(after, g.k, p);
            want[p] = -exactscore(after, macroinv(g.k));
        }
    ASSERT_FALSE(want.empty());
    EXPECT_EQ(canvas.margins, want);
    EXPECT_TRUE(canvas.percents.empty());
    EXPECT_NE(legend.find("最終石差"), std::string::npos) << legend;
    EXPECT_EQ(statustext(), legend);
    EXPECT_EQ(board, g.b); // the game is not changed

    // A budget too small for every move: false, never a partial list taken for whole.
    const FirstMovesGame late = firstmovesgame(18);
    SquareNumbers margins;
    EXPECT_FALSE(exactmargins(late.b, late.k, 1000, margins));

    const FirstMovesGame early = firstmovesgame(ENDGAME_FROM + 10);
    setposition(early.b, early.k, 21);
    const std::string chances = MChint();
    EXPECT_GT(MCcount.load(), 0);
    EXPECT_TRUE(canvas.margins.empty());
    EXPECT_FALSE(canvas.percents.empty());
    for (auto [p, n] : canvas.percents) EXPECT_TRUE(canput(early.b, early.k, p)) << p;
    EXPECT_NE(chances.find("勝率"), std::string::npos) << chances;
}

} // namespace
