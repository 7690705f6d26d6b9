#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <thread>
#include <vector>

#include "board/random.h"

namespace {

// Must stay the first draw of its process: ctest runs each case alone.
TEST(Random, UnseededDrawsUseTheDefaultSeed) {
    const uint32_t want[] = {3499211612u, 581869302u, 3890346734u, 3586334585u, 545404204u};
    for (uint32_t w : want) EXPECT_EQ(genrand(), w);
}

TEST(Random, Seed5489GivesReferenceStart) {
    seedrand(5489);
    const uint32_t want[] = {3499211612u, 581869302u, 3890346734u, 3586334585u, 545404204u};
    for (uint32_t w : want) EXPECT_EQ(genrand(), w);
}

// 100,000 draws cross 160 regenerations of the table, the 624th/625th draw among them.
TEST(Random, MatchesStdMt19937) {
    for (uint32_t seed : {0u, 1u, 5489u, 19650218u, 0xffffffffu, 0x80000000u}) {
        seedrand(seed);
        std::mt19937 ref(seed);
        for (int i = 0; i < 100000; ++i) {
            uint32_t got = genrand();
            uint32_t want = static_cast<uint32_t>(ref());
            ASSERT_EQ(got, want) << "seed " << seed << " draw " << i;
        }
    }
}

// Batches of every size, mixed with single draws, continue the one sequence.
TEST(Random, BatchesContinueTheSequence) {
    seedrand(7);
    std::mt19937 ref(7);
    std::vector<uint32_t> batch(2000);
    for (size_t n : {1u, 623u, 624u, 625u, 0u, 2000u, 5u}) {
        genrandfill(batch.data(), n);
        for (size_t i = 0; i < n; ++i) ASSERT_EQ(batch[i], ref()) << n << " " << i;
        ASSERT_EQ(genrand(), ref());
    }
}

TEST(Random, ReseedingRestartsTheSequence) {
    seedrand(42);
    std::vector<uint32_t> a(700), b(700);
    for (auto& x : a) x = genrand();
    seedrand(42);
    for (auto& x : b) x = genrand();
    EXPECT_EQ(a, b);
    seedrand(43);
    EXPECT_NE(genrand(), a[0]);
}

// Draws from several threads at once are serialised: together they are exactly the
// single-threaded sequence, each value drawn once.
TEST(Random, ConcurrentDrawsShareOneSequence) {
    constexpr int threads = 4, each = 25000;
    seedrand(2024);
    std::vector<std::vector<uint32_t>> got(threads);
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
        pool.emplace_back([&, t] {
            got[t].reserve(each);
            for (int i = 0; i < each; ++i) got[t].push_back(genrand());
        });
    for (auto& th : pool) th.join();
    std::vector<uint32_t> all;
    for (auto& g : got) all.insert(all.end(), g.begin(), g.end());
    std::mt19937 ref(2024);
    std::vector<uint32_t> want(threads * each);
    for (auto& x : want) x = static_cast<uint32_t>(ref());
    std::sort(all.begin(), all.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(all, want);
}

} // namespace
