// Whole games to policy and value records: what is written for each position, and the games
// that are refused.
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <vector>

#include "board/rules.h"
#include "endgame/solve.h"
#include "nn/input.h"
#include "tools/gamerecords.h"

namespace {

constexpr size_t RECORD = 12 + 6 * 64;

KifGame readgame(const std::string& name) {
    const std::string path = std::string(KELMO_TEST_DATA) + "/games/" + name;
    FILE* f = std::fopen(path.c_str(), "r");
    KifGame g;
    EXPECT_TRUE(f && FOreadKif(f, g)) << path;
    if (f) std::fclose(f);
    return g;
}

int32_t headword(const std::string& records, size_t i, int w) {
    int32_t v;
    std::memcpy(&v, records.data() + i * RECORD + 4 * w, 4);
    return v;
}

TEST(GameRecords, EveryPositionWithItsMoveAndResult) {
    const KifGame g = readgame("g0.kif"); // random opening of 6 plies, passes at the end
    ASSERT_EQ(g.opening, 6);
    std::string policy, value, what;
    GameRecordCounts counts;
    ASSERT_TRUE(gamerecords(g, 12, 0, policy, value, counts, what)) << what;
    ASSERT_EQ(policy.size(), counts.policy * RECORD);
    ASSERT_EQ(value.size(), counts.value * RECORD);
    EXPECT_EQ(counts.value, g.nmoves);

    Board b;
    startposition(b);
    int k = BLACK, passes = 0;
    size_t p = 0;
    for (int i = 0; i < g.nmoves; ++i) {
        NNplanes planes;
        NNinput(b, k, planes);
        EXPECT_EQ(std::memcmp(value.data() + i * RECORD + 12, planes, sizeof planes), 0) << i;
        const int own = k == BLACK ? g.result : -g.result;
        if (emptycount(b) > 12) {
            EXPECT_EQ(headword(value, i, 1), own) << i;
            EXPECT_EQ(headword(value, i, 2), 0);
        } else {
            EXPECT_EQ(headword(value, i, 1), endsolve(b, k).score) << i;
            EXPECT_EQ(headword(value, i, 2), 1);
        }
        const int d = headword(value, i, 1);
        EXPECT_EQ(headword(value, i, 0), (d > 0) - (d < 0));
        const Pos m = g.moves[i];
        if (m != 0 && i >= g.opening) {
            EXPECT_EQ(headword(policy, p, 0), sqof(m));
            EXPECT_EQ(std::memcmp(policy.data() + p * RECORD + 12, planes, sizeof planes), 0);
            ++p;
        }
        passes += m == 0;
        if (m) putstone(b, k, m);
        k = macroinv(k);
    }
    EXPECT_EQ(p, static_cast<size_t>(counts.policy));
    EXPECT_GT(passes, 0);
    EXPECT_EQ(counts.exact, 12 + passes);
}

TEST(GameRecords, APassLeftOutOfTheRecordIsTheSameGame) {
    KifGame g = readgame("g0.kif"), cut = g;
    cut.nmoves = 0;
    for (int i = 0; i < g.nmoves; ++i)
        if (g.moves[i] != 0) cut.moves[cut.nmoves++] = g.moves[i];
    ASSERT_LT(cut.nmoves, g.nmoves);
    std::string p1, v1, p2, v2, what;
    GameRecordCounts c1, c2;
    ASSERT_TRUE(gamerecords(g, 0, 0, p1, v1, c1, what));
    ASSERT_TRUE(gamerecords(cut, 0, 0, p2, v2, c2, what)) << what;
    EXPECT_EQ(p1, p2);
    EXPECT_EQ(v1, v2);
}

TEST(GameRecords, BrokenGamesAreRefusedWhole) {
    const KifGame good = readgame("g1.kif");
    const struct {
        const char* name;
        void (*spoil)(KifGame&);
        const char* why;
    } cases[] = {
        {"illegal move", [](KifGame& g) { g.moves[10] = posof(1, 1); }, "move 11"},
        {"off the board", [](KifGame& g) { g.moves[10] = 9; }, "move 11"},
        {"past the board's cells", [](KifGame& g) { g.moves[10] = 100; }, "move 11 (100)"},
        {"a huge move number", [](KifGame& g) { g.moves[10] = 2147483647; }, "move 11"},
        {"pass with a move", [](KifGame& g) { g.moves[7] = 0; }, "move 8"},
        {"wrong result", [](KifGame& g) { g.result = -g.result; }, "result"},
        {"move after the end", [](KifGame& g) { g.moves[g.nmoves++] = posof(1, 1); },
         "after the end"},
        {"no result line", [](KifGame& g) { g.hasresult = false; }, "no result line"},
        {"a result beyond the board", [](KifGame& g) { g.result = g.result > 0 ? 1000 : -1000; },
         "beyond the board's 64 squares"},
        // Unfinished games: the result line is all there is to label them with.
        {"unfinished, no result line",
         [](KifGame& g) {
             g.nmoves = 20;
             g.result = 0;
             g.hasresult = false;
         },
         "no result line"},
        {"unfinished, the result clamped to the lowest int",
         [](KifGame& g) {
             g.nmoves = 20;
             g.result = INT_MIN;
         },
         "beyond the board's 64 squares"},
        {"unfinished, 65 discs",
         [](KifGame& g) {
             g.nmoves = 20;
             g.result = 65;
         },
         "beyond the board's 64 squares"},
    };
    for (const auto& c : cases) {
        KifGame g = good;
        c.spoil(g);
        std::string policy = "x", value = "y", what;
        GameRecordCounts counts;
        EXPECT_FALSE(gamerecords(g, 0, 0, policy, value, counts, what)) << c.name;
        EXPECT_NE(what.find(c.why), std::string::npos) << c.name << ": " << what;
        EXPECT_EQ(policy, "x");
        EXPECT_EQ(value, "y");
        EXPECT_EQ(counts.refused, 1);
    }
}

TEST(GameRecords, AnUnfinishedGameKeepsItsResultLine) {
    for (const int result : {-2, 64, -64, 0}) { // the last line's, whatever the board says
        KifGame g = readgame("g2.kif");
        g.nmoves = 20;
        g.result = result;
        std::string policy, value, what;
        GameRecordCounts counts;
        ASSERT_TRUE(gamerecords(g, 0, 0, policy, value, counts, what)) << what;
        EXPECT_EQ(headword(value, 0, 1), result); // black to move at the start
        EXPECT_EQ(headword(value, 0, 0), (result > 0) - (result < 0));
        EXPECT_EQ(headword(value, 1, 1), -result);
    }
}

} // namespace
