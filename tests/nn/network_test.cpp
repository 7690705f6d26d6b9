/*
 * Compares NNpolicy and NNvalue, bit for bit, with a plain reference evaluation that reads the
 * same weights. The fixture writes weights to scratch files, loads them through the real readers
 * and keeps a copy for the reference, so load() must come before a comparison with it. Further
 * tests use weights whose answers are known in advance, the symmetry between the colours, and two
 * threads evaluating at once.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <thread>

#include "board/rules.h"
#include "nn/input.h"
#include "nn/policy.h"
#include "nn/value.h"
#include "nntest.h"

namespace {

// ---- An independent single-threaded evaluation, straight loops over squares, channels and
// ---- the 3x3 window, accumulating in the same eight lanes.

struct RefNet {
    // One flat array in file order: stem weights and biases, ten convolutions with their biases,
    // then the head. The head starts at 128 * 54 + 128 + 10 * (128 * 1152 + 128) = 1482880, which
    // is the same for both networks; what follows it differs.
    std::vector<float> w;
    const float* stemw() const { return w.data(); }
    const float* stemb() const { return w.data() + 128 * 54; }
    const float* convw(int l) const { return w.data() + 128 * 54 + 128 + l * (128 * 1152 + 128); }
    const float* convb(int l) const { return convw(l) + 128 * 1152; }
    const float* head() const { return w.data() + 1482880; }
};

// One 3x3 convolution over an 8x8 board with a zero border, square-major in and out.
std::vector<float> refconv(const std::vector<float>& in, int cin, const float* w, const float* b,
                           int cout, bool relu) {
    std::vector<float> out(64 * cout);
    // Float addition depends on its order, so the lanes must be filled as the network fills them.
    // For the stem n is 54 and blocks 48, so products 48 to 53 all go to lane 0; for 128 channels
    // n is 1152 and there is no remainder.
    const int n = cin * 9, blocks = n / 8 * 8;
    for (int row = 0; row < 8; ++row)
        for (int col = 0; col < 8; ++col)
            for (int o = 0; o < cout; ++o) {
                float lane[8] = {b[o], 0, 0, 0, 0, 0, 0, 0};
                for (int m = 0; m < n; ++m) {
                    // Weights run channel by channel, nine window cells each, row first: m = 14 is
                    // channel 1, cell 5, the right neighbour in the same row.
                    int ch = m / 9, r = row + (m % 9) / 3 - 1, c = col + m % 3 - 1;
                    float x =
                        (r < 0 || r > 7 || c < 0 || c > 7) ? 0.0f : in[(r * 8 + c) * cin + ch];
                    float prod = x * w[o * n + m];
                    lane[m < blocks ? m % 8 : 0] += prod;
                }
                // The lanes are folded in this fixed order, since another order could round
                // differently and break bit equality.
                float s = lane[1] + lane[0];
                for (int l = 2; l < 8; ++l) s += lane[l];
                out[(row * 8 + col) * cout + o] = (relu && s < 0) ? 0.0f : s;
            }
    return out;
}

// The trunk shared by both networks: the stem, then five residual blocks. The second convolution
// of a block skips its relu because the clamp comes after the block's input is added back.
std::vector<float> reftower(const RefNet& net, const Board& b, int k) {
    NNplanes pl;
    NNinput(b, k, pl);
    std::vector<float> x(64 * 6);
    for (int sq = 0; sq < 64; ++sq)
        for (int p = 0; p < 6; ++p) x[sq * 6 + p] = pl[p * 64 + sq] ? 1.0f : 0.0f;
    std::vector<float> a = refconv(x, 6, net.stemw(), net.stemb(), 128, true);
    for (int blk = 0; blk < 5; ++blk) {
        std::vector<float> t = refconv(a, 128, net.convw(2 * blk), net.convb(2 * blk), 128, true);
        std::vector<float> u =
            refconv(t, 128, net.convw(2 * blk + 1), net.convb(2 * blk + 1), 128, false);
        for (int e = 0; e < 64 * 128; ++e) {
            float s = a[e] + u[e];
            a[e] = s < 0 ? 0.0f : s;
        }
    }
    return a;
}

// Probabilities by square.
std::vector<float> refpolicy(const RefNet& net, const Board& b, int k) {
    std::vector<float> a = reftower(net, b, k);
    const float* hw = net.head();
    std::vector<float> logit = refconv(a, 128, hw, hw + 1152, 1, false);
    // Subtracting the largest logit makes the biggest exponent 0, so exp cannot overflow. The
    // exponential is taken in double and then narrowed, and the sum runs in square order; both
    // affect the last bits.
    float m = -10000000.0f;
    for (float l : logit) m = std::max(m, l);
    float sum = 0;
    for (float& l : logit) {
        l = static_cast<float>(std::exp(static_cast<double>(l - m)));
        sum += l;
    }
    for (float& l : logit) l = l / sum;
    return logit;
}

float refvalue(const RefNet& net, const Board& b, int k) {
    std::vector<float> a = reftower(net, b, k);
    const float* vw = net.head();
    float lane[8] = {vw[8192], 0, 0, 0, 0, 0, 0, 0};
    for (int c = 0; c < 128; ++c)
        for (int sq = 0; sq < 64; ++sq) {
            // Head weights are ordered channel first, while the activations are square first,
            // hence the two different indices.
            int m = c * 64 + sq;
            float prod = a[sq * 128 + c] * vw[m];
            lane[m % 8] += prod;
        }
    float z = lane[1] + lane[0];
    for (int l = 2; l < 8; ++l) z += lane[l];
    float sigma = 1.0f / (static_cast<float>(std::exp(static_cast<double>(-z))) + 1.0f);
    // Sigma is the mover's chance; the result is Black's, so it is turned round when White moves.
    return k == 1 ? sigma : 1.0f - sigma;
}

// ---- Positions: the start, a few from random games, a position where the mover passes.

std::vector<std::pair<Board, int>> positions() {
    std::vector<std::pair<Board, int>> out;
    Board b;
    startposition(b);
    out.push_back({b, BLACK});
    out.push_back({b, WHITE});
    std::mt19937 rng(5);
    for (int game = 0; game < 2; ++game) {
        startposition(b);
        int k = BLACK;
        for (int ply = 0; ply < 50 && !gameover(b); ++ply) {
            // A pass uses up a ply and skips the capture below. After this check the move list is
            // not empty, so the modulo never divides by zero.
            if (!hasmove(b, k)) {
                k = 3 - k;
                continue;
            }
            std::vector<Pos> moves;
            for (Pos p = FIRSTSQ; p <= LASTSQ; ++p)
                if (canput(b, k, p)) moves.push_back(p);
            putstone(b, k, moves[rng() % moves.size()]);
            k = 3 - k;
            // Game 0 is sampled after ply 20 and game 1 after ply 45, with the next player to
            // move. A game that ends earlier, or passes at that ply, adds nothing.
            if (ply == 20 + 25 * game) out.push_back({b, k});
        }
    }
    startposition(b);
    for (Pos p = FIRSTSQ; p <= LASTSQ; ++p)
        if (isplaying(p)) b[p] = EMPTY;
    b[10] = BLACK;
    b[11] = WHITE;
    out.push_back({b, WHITE}); // white must pass
    return out;
}

// Comparing bit patterns tells 0.0f from -0.0f, which == would not.
uint32_t bits(float x) { return std::bit_cast<uint32_t>(x); }

// NNpolicy returns board indices ranked by falling probability, while the reference is indexed by
// square, so sqof links them. Requiring 64 distinct playing squares proves the ranking covers the
// whole board. A failed ASSERT leaves this helper, not the calling test.
void expectpolicy(const RefNet& ref, const Board& b, int k) {
    std::vector<float> want = refpolicy(ref, b, k);
    int pos[64];
    float prob[64];
    NNpolicy(b, k, pos, prob);
    std::vector<bool> seen(100);
    for (int i = 0; i < 64; ++i) {
        ASSERT_TRUE(isplaying(pos[i]) && !seen[pos[i]]) << pos[i];
        seen[pos[i]] = true;
        ASSERT_EQ(bits(prob[i]), bits(want[sqof(pos[i])])) << "rank " << i;
        if (i) {
            ASSERT_GE(prob[i - 1], prob[i]);
        }
    }
}

class Networks : public ::testing::Test {
  protected:
    void SetUp() override { startnets(); }
    void TearDown() override { // leave the supplied weights in place for the next test
        NNreadpolicy(progdir + POLICY_FILE);
        NNreadvalue(progdir + VALUE_FILE);
    }
    void load(const std::vector<float>& policy, const std::vector<float>& value) {
        writefloats(scratchdir() + "/p.dat", policy);
        writefloats(scratchdir() + "/v.dat", value);
        NNreadpolicy(scratchdir() + "/p.dat");
        NNreadvalue(scratchdir() + "/v.dat");
        policyref.w = policy;
        valueref.w = value;
    }
    RefNet policyref, valueref;
};

TEST_F(Networks, SuppliedWeightsEqualReference) {
    onpaths([&] {
        load(readfloats(progdir + POLICY_FILE), readfloats(progdir + VALUE_FILE));
        for (auto& [b, k] : positions()) {
            expectpolicy(policyref, b, k);
            EXPECT_EQ(bits(NNvalue(b, k)), bits(refvalue(valueref, b, k)));
        }
    });
}

TEST_F(Networks, RandomWeightsEqualReference) {
    onpaths([&] {
        load(randomweights(true, 1), randomweights(false, 2));
        for (auto& [b, k] : positions()) {
            expectpolicy(policyref, b, k);
            float v = NNvalue(b, k);
            EXPECT_EQ(bits(v), bits(refvalue(valueref, b, k)));
            EXPECT_GT(v, 0.0f); // the random net is not saturated: the test sees real numbers
            EXPECT_LT(v, 1.0f);
        }
    });
}

TEST_F(Networks, ZeroWeightsGiveUniformPolicyAndEvenValue) {
    load(std::vector<float>(POLICY_FILE_BYTES / 4), std::vector<float>(VALUE_FILE_BYTES / 4));
    Board b;
    startposition(b);
    int pos[64];
    float prob[64];
    NNpolicy(b, WHITE, pos, prob);
    // Equal probabilities leave the ranking open, so the squares are compared as a sorted set.
    std::vector<int> sorted(pos, pos + 64);
    std::sort(sorted.begin(), sorted.end());
    for (int i = 0; i < 64; ++i) {
        EXPECT_EQ(prob[i], 0.015625f);
        EXPECT_EQ(sorted[i], posofsq(i));
    }
    EXPECT_EQ(NNvalue(b, BLACK), 0.5f);
    EXPECT_EQ(NNvalue(b, WHITE), 0.5f);
    // Without prob_out only the squares are written.
    int pos2[64];
    NNpolicy(b, BLACK, pos2);
}

TEST_F(Networks, SwappedColoursGiveTheComplement) {
    for (auto& [b, k] : positions()) {
        Board s = b;
        for (Pos p = FIRSTSQ; p <= LASTSQ; ++p)
            if (s[p] == BLACK || s[p] == WHITE) s[p] = static_cast<int8_t>(3 - s[p]);
        // Same planes, same sigma: Black's chance with white to move is 1 - sigma exactly.
        (void)k;
        // The subtraction is applied to the side that returns sigma itself; 1 - (1 - sigma) could
        // round to another value.
        EXPECT_EQ(NNvalue(s, WHITE), 1.0f - NNvalue(b, BLACK));
        EXPECT_EQ(NNvalue(b, WHITE), 1.0f - NNvalue(s, BLACK));
    }
}

TEST_F(Networks, LargeValuesSaturate) {
    std::vector<float> value(VALUE_FILE_BYTES / 4);
    Board b;
    startposition(b);
    for (auto [bias, black, white] : {std::tuple{100.0f, 1.0f, 0.0f}, {-100.0f, 0.0f, 1.0f}}) {
        // The last float is the head bias, and with all other weights zero it is the whole sum. At
        // 100, exp(-100) vanishes beside 1; at -100, exp(100) exceeds the float range and the
        // quotient becomes 0.
        value.back() = bias;
        load(readfloats(progdir + POLICY_FILE), value);
        EXPECT_EQ(NNvalue(b, BLACK), black) << bias;
        EXPECT_EQ(NNvalue(b, WHITE), white) << bias;
    }
}

// A policy and a value evaluation at once on two threads give what they give one by one.
TEST_F(Networks, PolicyAndValueRunInParallel) {
    load(randomweights(true, 3), randomweights(false, 4));
    auto ps = positions();
    std::vector<std::vector<int>> pos1(ps.size(), std::vector<int>(64));
    std::vector<float> v1(ps.size());
    for (size_t i = 0; i < ps.size(); ++i) {
        NNpolicy(ps[i].first, ps[i].second, pos1[i].data());
        v1[i] = NNvalue(ps[i].first, ps[i].second);
    }
    std::vector<std::vector<int>> pos2(ps.size(), std::vector<int>(64));
    std::vector<float> v2(ps.size());
    for (int round = 0; round < 3; ++round) {
        // The threads write to separate buffers and share only the positions, which they read.
        // Both must be joined before the results are compared.
        std::thread a([&] {
            for (size_t i = 0; i < ps.size(); ++i)
                NNpolicy(ps[i].first, ps[i].second, pos2[i].data());
        });
        std::thread c([&] {
            for (size_t i = 0; i < ps.size(); ++i) v2[i] = NNvalue(ps[i].first, ps[i].second);
        });
        a.join();
        c.join();
        EXPECT_EQ(pos1, pos2);
        EXPECT_EQ(v1, v2);
    }
}

} // namespace
