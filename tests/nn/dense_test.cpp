#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "nn/dense.h"
#include "nn/pool.h"
#include "nntest.h"

namespace {

// The vector kernel against the scalar one, bit for bit: every tail length 0..7, the two
// lengths the networks use (54 and 1152) and the value head's 8192, with and without ReLU.
TEST(Dense, VectorEqualsScalarBitForBit) {
    std::mt19937 rng(99);
    std::uniform_real_distribution<float> u(-2.0f, 2.0f);
    std::vector<int> lengths = {1, 7, 8, 9, 54, 1152, 8192};
    for (int n = 16; n < 24; ++n) lengths.push_back(n);
    for (int n : lengths)
        for (int no_relu : {0, 1}) {
            const int c_out = 5;
            std::vector<float> in(n), w(c_out * n), b(c_out), a(c_out), s(c_out);
            for (float& x : in) x = u(rng);
            for (float& x : w) x = u(rng);
            for (float& x : b) x = u(rng);
            NNdense(in.data(), n, a.data(), c_out, w.data(), b.data(), no_relu);
            NNdense_scalar(in.data(), n, s.data(), c_out, w.data(), b.data(), no_relu);
            for (int o = 0; o < c_out; ++o)
                ASSERT_EQ(std::bit_cast<uint32_t>(a[o]), std::bit_cast<uint32_t>(s[o]))
                    << "n=" << n << " no_relu=" << no_relu << " o=" << o;
        }
}

// Several inputs at once: every input count up to two tiles and a remainder, output counts
// around the tile width, tails of every length; each output equal to the scalar one.
TEST(Dense, MultiEqualsScalarBitForBit) {
    onpaths([&] {
        std::mt19937 rng(7);
        std::uniform_real_distribution<float> u(-2.0f, 2.0f);
        for (int n : {1, 9, 15, 54, 1152})
            for (int c_out : {1, 2, 3, 4, 5, 7, 11, 128})
                for (int nin = 1; nin <= 9; ++nin) {
                    std::vector<std::vector<float>> in(nin, std::vector<float>(n)), got(nin),
                        want(nin);
                    std::vector<float> w(static_cast<size_t>(c_out) * n), b(c_out);
                    for (float& x : w) x = u(rng);
                    for (float& x : b) x = u(rng);
                    std::vector<const float*> ip;
                    std::vector<float*> op;
                    for (int i = 0; i < nin; ++i) {
                        for (float& x : in[i]) x = u(rng);
                        got[i].assign(c_out, 0);
                        want[i].assign(c_out, 0);
                        ip.push_back(in[i].data());
                        op.push_back(got[i].data());
                    }
                    const int no_relu = nin % 2;
                    NNdensemulti(ip.data(), nin, n, op.data(), c_out, w.data(), b.data(), no_relu);
                    for (int i = 0; i < nin; ++i) {
                        NNdense_scalar(in[i].data(), n, want[i].data(), c_out, w.data(), b.data(),
                                       no_relu);
                        for (int o = 0; o < c_out; ++o)
                            ASSERT_EQ(std::bit_cast<uint32_t>(got[i][o]),
                                      std::bit_cast<uint32_t>(want[i][o]))
                                << "n=" << n << " c_out=" << c_out << " nin=" << nin << " i=" << i
                                << " o=" << o;
                    }
                }
    });
}

// Infinities, NaN, signed zeros, huge and tiny values, as a weight file may hold them: the
// vector lane sums and ReLU treat them exactly as the scalar code does. Where two different
// NaNs meet, which one an operation returns depends on the operand order the compiler picks
// for a commutative operation, in the scalar code as much as in the vector code: a NaN
// matches any NaN, every other result bit for bit.
TEST(Dense, SpecialValuesMatchScalar) {
    onpaths([&] {
        const float inf = std::numeric_limits<float>::infinity();
        const float special[] = {
            0.0f,  -0.0f,  inf,    -inf,    std::numeric_limits<float>::quiet_NaN(),
            3e38f, -3e38f, 1e-40f, -1e-40f, 1.0f,
            -1.0f, 0.5f};
        std::mt19937 rng(11);
        for (int round = 0; round < 200; ++round) {
            const int n = round % 2 ? 1152 : 16, c_out = 5, nin = 4;
            std::vector<std::vector<float>> in(nin, std::vector<float>(n));
            std::vector<float> w(c_out * n), b(c_out), got(nin * c_out), want(c_out);
            // Mostly ordinary values, a few special ones, so that some sums stay finite.
            auto draw = [&] {
                const unsigned r = static_cast<unsigned>(rng());
                return r % 50 == 0 ? special[r / 50 % 12]
                                   : static_cast<float>(static_cast<int>(r % 7) - 3);
            };
            for (float& x : w) x = draw();
            for (float& x : b) x = draw();
            std::vector<const float*> ip;
            std::vector<float*> op;
            for (int i = 0; i < nin; ++i) {
                for (float& x : in[i]) x = draw();
                ip.push_back(in[i].data());
                op.push_back(got.data() + i * c_out);
            }
            const int no_relu = round % 3 == 0;
            NNdensemulti(ip.data(), nin, n, op.data(), c_out, w.data(), b.data(), no_relu);
            for (int i = 0; i < nin; ++i) {
                NNdense_scalar(in[i].data(), n, want.data(), c_out, w.data(), b.data(), no_relu);
                for (int o = 0; o < c_out; ++o) {
                    const float g = got[i * c_out + o];
                    if (std::isnan(want[o]))
                        ASSERT_TRUE(std::isnan(g)) << "round " << round << " i=" << i << " o=" << o;
                    else
                        ASSERT_EQ(std::bit_cast<uint32_t>(g), std::bit_cast<uint32_t>(want[o]))
                            << "round " << round << " i=" << i << " o=" << o;
                }
            }
        }
    });
}

// Hand-computed case that pins the order: values chosen so that another summation order
// rounds differently. n = 9: one block of eight, a tail of one into lane 0.
TEST(Dense, AccumulationOrderIsFixed) {
    float in[9] = {1e8f, 1, 1, 1, 1, 1, 1, 1, 1};
    float w[9] = {1, 1, 1, 1, 1, 1, 1, 1, -1e8f};
    float bias = 3.0f, out = 0;
    // lane0 = 3 + 1e8 = 1e8 (rounded), then tail -1e8 -> 0; lanes 1..7 hold 1 each.
    // sum = lane1 + lane0 = 1, then + 6 more ones = 7.
    NNdense(in, 9, &out, 1, w, &bias, 1);
    EXPECT_EQ(out, 7.0f);
    NNdense_scalar(in, 9, &out, 1, w, &bias, 1);
    EXPECT_EQ(out, 7.0f);
}

TEST(Dense, ReluAndEmptyOutput) {
    float in[8] = {1, 1, 1, 1, 1, 1, 1, 1};
    float w[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
    float bias = 0.5f, out = 99;
    NNdense(in, 8, &out, 1, w, &bias, 0);
    EXPECT_EQ(out, 0.0f);
    NNdense(in, 8, &out, 1, w, &bias, 1);
    EXPECT_EQ(out, -7.5f);
    out = 99;
    NNdense(in, 8, &out, 0, w, &bias, 0);
    NNdense(in, 8, &out, -1, w, &bias, 0);
    EXPECT_EQ(out, 99);
}

// A job gathers only on-board neighbours: 4 of 9 at a corner, 6 at an edge, 9 inside; the
// rest of its own buffer stays zero.
TEST(Gather, CountsAtCornerEdgeAndInner) {
    std::vector<float> in(64 * 2, 1.0f);
    struct Case {
        int row, col, want;
    } cases[] = {{1, 1, 4}, {8, 8, 4}, {1, 8, 4}, {1, 4, 6}, {5, 8, 6}, {4, 5, 9}};
    for (const Case& c : cases) {
        std::vector<float> gather(2 * 9, 0.0f);
        float w[18] = {}, bias = 0, out;
        runjob(ConvJob{c.col, c.row, gather.data(), 3, in.data(), 2, &out, 1, w, &bias, 1});
        for (int ch = 0; ch < 2; ++ch) {
            int on = 0;
            for (int i = 0; i < 9; ++i) on += gather[ch * 9 + i] != 0.0f;
            EXPECT_EQ(on, c.want) << c.row << "," << c.col;
        }
    }
    // The corner's patch: centre is entry 4, its right neighbour 5, the one below 7, and the
    // diagonal 8; the rest are off the board.
    std::vector<float> gather(9, 0.0f);
    std::vector<float> one(64);
    for (int sq = 0; sq < 64; ++sq) one[sq] = static_cast<float>(sq + 1);
    float w[9] = {}, bias = 0, out;
    runjob(ConvJob{1, 1, gather.data(), 3, one.data(), 1, &out, 1, w, &bias, 1});
    EXPECT_EQ(gather, (std::vector<float>{0, 0, 0, 0, 1, 2, 0, 9, 10}));
}

// Whole channel blocks take the transposing path: at every square, each gathered value is the
// neighbour's channel (zero off the board), and runs of jobs give the single jobs' outputs.
TEST(Gather, BlocksOfEightAtEverySquare) {
    onpaths([&] {
        std::mt19937 rng(3);
        std::uniform_real_distribution<float> u(-1.0f, 1.0f);
        for (int cin : {8, 24, 128}) {
            std::vector<float> in(64 * cin), w(5 * cin * 9), b(5);
            for (float& x : in) x = u(rng);
            for (float& x : w) x = u(rng);
            for (float& x : b) x = u(rng);
            std::vector<std::vector<float>> g(64, std::vector<float>(cin * 9, 7.0f));
            std::vector<std::vector<float>> one(64, std::vector<float>(5)),
                run(64, std::vector<float>(5));
            std::vector<ConvJob> jobs;
            for (int sq = 0; sq < 64; ++sq) {
                const int row = sq / 8 + 1, col = sq % 8 + 1;
                ConvJob j{col, row,      g[sq].data(), 3, in.data(), cin, one[sq].data(),
                          5,   w.data(), b.data(),     0};
                runjob(j);
                for (int ch = 0; ch < cin; ++ch)
                    for (int t = 0; t < 9; ++t) {
                        const int r = row + t / 3 - 1, c = col + t % 3 - 1;
                        const float want = r < 1 || r > 8 || c < 1 || c > 8
                                               ? 0.0f
                                               : in[(8 * (r - 1) + c - 1) * cin + ch];
                        ASSERT_EQ(g[sq][ch * 9 + t], want)
                            << cin << " " << sq << " " << ch << " " << t;
                    }
                j.out = run[sq].data();
                jobs.push_back(j);
            }
            for (int at = 0; at < 64; at += 3) runjobs(jobs.data() + at, std::min(3, 64 - at));
            for (int sq = 0; sq < 64; ++sq)
                for (int o = 0; o < 5; ++o)
                    ASSERT_EQ(std::bit_cast<uint32_t>(run[sq][o]),
                              std::bit_cast<uint32_t>(one[sq][o]));
        }
    });
}

} // namespace
