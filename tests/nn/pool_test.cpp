#include <gtest/gtest.h>

#include <mutex>
#include <thread>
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

// The claim protocol under churn: two threads take turns as the evaluating thread (as the
// search's threads do under the evaluation lock) and issue thousands of batches of one to nine
// jobs, fewer than a run or a few runs, each on inputs of its own. A job run twice, a run
// claimed from a stale batch or an output read before it is written shows as a wrong sum (and
// under ThreadSanitizer as a race).
TEST(ConvPool, ManyTinyBatchesFromTwoThreads) {
    ConvPool& p = *new ConvPool(); // the workers outlive the test
    poolstart(p);
    std::mutex evallock;
    auto producer = [&](int seed, int* wrong) {
        Layer layer;
        for (int b = 0; b < 3000; ++b) {
            const int n = 1 + (seed + b) % 9;
            const float v = static_cast<float>(seed * 10000 + b);
            for (int sq = 0; sq < 64; ++sq) layer.in[sq] = v;
            std::fill(layer.out.begin(), layer.out.end(), -1.0f);
            std::lock_guard<std::mutex> g(evallock);
            // Jobs for squares a1..: column 1 row by row, so the sums are known.
            for (int i = 0; i < n; ++i) {
                const int col = 1 + i / 8, row = 1 + i % 8, sq = 8 * (row - 1) + (col - 1);
                appendjob(p, ConvJob{col, row, &layer.gather[sq * 9], 3, layer.in.data(), 1,
                                     &layer.out[sq], 1, layer.w, &layer.bias, 1});
            }
            runbatch(p);
            for (int i = 0; i < n; ++i) {
                const int col = 1 + i / 8, row = 1 + i % 8, sq = 8 * (row - 1) + (col - 1);
                const int rows = (row > 1) + 1 + (row < 8), cols = (col > 1) + 1 + (col < 8);
                *wrong += layer.out[sq] != v * static_cast<float>(rows * cols);
            }
            for (int i = n; i < 64; ++i) // squares this batch has no job for
                *wrong += layer.out[8 * (i % 8) + i / 8] != -1.0f;
        }
    };
    int wrong1 = 0, wrong2 = 0;
    std::thread t1(producer, 1, &wrong1), t2(producer, 2, &wrong2);
    t1.join();
    t2.join();
    EXPECT_EQ(wrong1, 0);
    EXPECT_EQ(wrong2, 0);
    EXPECT_EQ(p.rd, p.wr);
}

// Any number of helpers, none included (the evaluating thread alone runs the batch): every
// job runs once and each batch ends.
TEST(ConvPool, AnyNumberOfHelpersRunsTheBatch) {
    ConvPool& p = *new ConvPool(); // the workers outlive the test
    poolstart(p);
    Layer layer;
    for (int helpers = 0; helpers <= POOL_THREADS; ++helpers) {
        setpoolhelpers(helpers);
        EXPECT_EQ(poolhelpers(), helpers);
        for (int batch = 0; batch < 50; ++batch) {
            for (int sq = 0; sq < 64; ++sq) layer.in[sq] = static_cast<float>(batch);
            std::fill(layer.out.begin(), layer.out.end(), -1.0f);
            layer.append(p);
            runbatch(p);
            EXPECT_EQ(layer.out[0], 4.0f * static_cast<float>(batch)) << helpers;
            EXPECT_EQ(layer.out[3], 6.0f * static_cast<float>(batch)) << helpers;
            EXPECT_EQ(layer.out[9], 9.0f * static_cast<float>(batch)) << helpers;
        }
    }
    setpoolhelpers(-1);
    EXPECT_GE(poolhelpers(), 1);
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
