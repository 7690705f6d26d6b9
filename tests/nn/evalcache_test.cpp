// The memo of network answers: a hit is the network's own answer, bit for bit, without running
// it; a change of weights forgets the old answers.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "board/rules.h"
#include "nn/evalcache.h"
#include "nn/layout.h"
#include "nn/policy.h"
#include "nn/value.h"
#include "nntest.h"

namespace {

// Positions of one random game, both colours to move at each (the same discs, two keys).
std::vector<std::pair<Board, int>> gamepositions() {
    std::vector<std::pair<Board, int>> out;
    std::mt19937 rng(11);
    Board b;
    startposition(b);
    int k = BLACK;
    for (int ply = 0; ply < 40 && !gameover(b); ++ply) {
        out.push_back({b, k});
        out.push_back({b, macroinv(k)});
        std::vector<Pos> moves;
        for (Pos p = FIRSTSQ; p <= LASTSQ; ++p)
            if (isplaying(p) && canput(b, k, p)) moves.push_back(p);
        if (!moves.empty()) putstone(b, k, moves[rng() % moves.size()]);
        k = macroinv(k);
    }
    return out;
}

struct Answers {
    std::vector<float> values;
    std::vector<std::vector<int>> moves;
    std::vector<std::vector<float>> probs;
    bool operator==(const Answers&) const = default;
};

Answers evaluateall(const std::vector<std::pair<Board, int>>& positions) {
    Answers a;
    for (const auto& [b, k] : positions) {
        a.values.push_back(NNvalue(b, k));
        std::vector<int> pos(64);
        std::vector<float> prob(64);
        NNpolicy(b, k, pos.data(), prob.data());
        a.moves.push_back(pos);
        a.probs.push_back(prob);
    }
    return a;
}

TEST(EvalCache, HitsAreTheNetworksOwnAnswers) {
    startnets();
    const std::vector<std::pair<Board, int>> positions = gamepositions();
    NNsetcache(0);
    const Answers uncached = evaluateall(positions);

    NNsetcache(1 << 12);
    const long v0 = NNvaluecount, p0 = NNpolicycount;
    EXPECT_EQ(evaluateall(positions), uncached); // filling the memo
    const long v1 = NNvaluecount, p1 = NNpolicycount;
    EXPECT_EQ(v1 - v0, static_cast<long>(positions.size()));
    EXPECT_EQ(p1 - p0, static_cast<long>(positions.size()));
    EXPECT_EQ(evaluateall(positions), uncached); // every answer from the memo: nothing run
    EXPECT_EQ(NNvaluecount, v1);
    EXPECT_EQ(NNpolicycount, p1);
    // A policy asked without its probabilities takes the same moves.
    int pos[64];
    NNpolicy(positions[5].first, positions[5].second, pos);
    EXPECT_EQ(std::vector<int>(pos, pos + 64), uncached.moves[5]);

    // A memo of two slots keeps only what fits and still answers right.
    NNsetcache(2);
    EXPECT_EQ(evaluateall(positions), uncached);
    EXPECT_EQ(evaluateall(positions), uncached);
    NNsetcache(0);
}

// Other weights, other answers: a load empties the memo.
TEST(EvalCache, NewWeightsForgetTheOldAnswers) {
    startnets();
    NNsetcache(1 << 10);
    const std::vector<std::pair<Board, int>> positions = gamepositions();
    const Answers before = evaluateall(positions);
    writefloats(scratchdir() + "/p.dat", randomweights(true, 7));
    writefloats(scratchdir() + "/v.dat", randomweights(false, 8));
    NNreadpolicy(scratchdir() + "/p.dat");
    NNreadvalue(scratchdir() + "/v.dat");
    const Answers other = evaluateall(positions);
    EXPECT_NE(other.values, before.values);
    EXPECT_NE(other.probs, before.probs);
    NNsetcache(0);
    EXPECT_EQ(evaluateall(positions), other);
    NNreadpolicy(progdir + POLICY_FILE);
    NNreadvalue(progdir + VALUE_FILE);
}

} // namespace
