#include <gtest/gtest.h>

#include <vector>

#include "nn/pool.h"

namespace {

// One batch of 64 single-channel jobs that sum each square's 3x3 neighbourhood.
struct Layer {
    std::vector<float> in = std::vector<float>(64), out = std::vector<float>(64);
    std::vector<float> gather = std::vector<float>(64 * 9, 0.0f);
    float w[9] = {1, 1, 1, 1, 1, 1, 1, 1, 1};
    float bias = 0;
    void append(ConvPool& p) {
        for (int col = 1; col <= 8; ++col)
            for (int row = 1; row <= 8; ++row) {
                int sq = 8 * (row - 1) + (col - 1);
                appendjob(p, ConvJob{col, row, &gather[sq * 9], 3, in.data(), 1, &out[sq], 1, w,
                                     &bias, 1});
            }
    }
};

// 156 batches of 64 fill 9984 slots; the 157th wraps: slots 9984..9999 and 0..47.
TEST(ConvPool, RingWrapsAtTenThousand) {
    ConvPool& p = *new ConvPool(); // the workers outlive the test
    poolstart(p);
    Layer layer;
    for (int sq = 0; sq < 64; ++sq) layer.in[sq] = 1.0f;
    for (int batch = 0; batch < 156; ++batch) {
        layer.append(p);
        runbatch(p);
    }
    EXPECT_EQ(p.wr, 9984);
    EXPECT_EQ(p.rd, 9984);
    std::fill(layer.out.begin(), layer.out.end(), -1.0f);
    layer.append(p);
    EXPECT_EQ(p.wr, 48);
    runbatch(p);
    EXPECT_EQ(p.rd, 48);
    // Every job ran: corners see 4 squares, edges 6, inner squares 9.
    EXPECT_EQ(layer.out[0], 4.0f);
    EXPECT_EQ(layer.out[3], 6.0f);
    EXPECT_EQ(layer.out[9], 9.0f);
    for (float v : layer.out) EXPECT_GT(v, 0.0f);
}

TEST(ConvPoolDeathTest, FullRingIsFatal) {
    EXPECT_EXIT(
        {
            ConvPool& p = *new ConvPool();
            Layer layer;
            for (int i = 0; i < 157; ++i) layer.append(p); // never run: the ring fills up
        },
        ::testing::ExitedWithCode(1), "NNans buffer over");
}

} // namespace
