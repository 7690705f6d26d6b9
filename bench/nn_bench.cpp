// Network evaluation speed: the median NNpolicy and NNvalue time at batch 1, and the
// machine's peak rate of separate multiplies and adds on two threads, eight-wide and, where
// the processor has AVX-512, sixteen-wide. The last lines sum it up: the path in use, the
// widest path's peak, and "policy <ms> ms, value <ms> ms, <percent>% of peak" against it.
#include <benchmark/benchmark.h>
#include <immintrin.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <vector>

#include "board/rules.h"
#include "median.h"
#include "nn/dense.h"
#include "nn/net.h"
#include "nn/policy.h"
#include "nn/value.h"
#include "nn/weights.h"

namespace {

// Multiply-adds of one evaluation, counted as two operations each.
constexpr double POLICY_FLOP = 2.0 * 64 * (NN_CH * STEM_N + NN_CONVS * NN_CH * CONV_N + CONV_N);
constexpr double VALUE_FLOP =
    2.0 * (64 * (NN_CH * STEM_N + NN_CONVS * NN_CH * CONV_N) + NN_CH * 64);

double policy_ms = 0, value_ms = 0;
std::atomic<double> peak_flops{0}, peak16_flops{0};

void startnets() {
    static std::once_flag once;
    std::call_once(once, [] {
        progdir = exedir();
        NNinit_6026_cpu();
        NNinit_6201C_cpu();
    });
}

// A middle-game position reached by a fixed sequence of legal moves.
Board midgame() {
    Board b;
    startposition(b);
    int k = BLACK;
    for (int ply = 0; ply < 24; ++ply) {
        Pos best = 0;
        for (Pos p = FIRSTSQ; p <= LASTSQ && !best; ++p)
            if (canput(b, k, p)) best = p;
        if (best) putstone(b, k, best);
        k = 3 - k;
    }
    return b;
}

template <class F> void timeeach(benchmark::State& state, double& out, F eval) {
    startnets();
    std::vector<double> ms;
    for (auto _ : state) ms.push_back(elapsedms(eval));
    out = median(ms);
    state.counters["median_ms"] = out;
}

void BM_NNpolicy(benchmark::State& state) {
    const Board b = midgame();
    int pos[64];
    float prob[64];
    timeeach(state, policy_ms, [&] { NNpolicy(b, BLACK, pos, prob); });
}

void BM_NNvalue(benchmark::State& state) {
    const Board b = midgame();
    timeeach(state, value_ms, [&] { benchmark::DoNotOptimize(NNvalue(b, BLACK)); });
}

// One thread's operations per second into the sum of the threads that run side by side; the
// largest sum is the peak.
void addrate(benchmark::State& state, double rate, std::atomic<double>& peak) {
    static std::atomic<double> sum{0};
    static std::atomic<int> joined{0};
    if (state.thread_index() == 0) sum = 0, joined = 0;
    state.counters["GFLOP/s"] = benchmark::Counter(rate / 1e9, benchmark::Counter::kAvgThreads);
    double s = sum.load();
    while (!sum.compare_exchange_weak(s, s + rate)) {
    }
    if (++joined == state.threads()) peak = std::max(peak.load(), sum.load());
}

// Fourteen independent chains (seven of multiplies, seven of adds) keep both vector ports
// busy. Factors and starting values come from volatile memory and differ per chain, so the
// compiler can neither fold the operations away nor merge chains that compute the same.
void BM_PeakMulAdd(benchmark::State& state) {
    volatile float one = 1.0f, zero = 0.0f;
    volatile float v[14] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14};
    const __m256 m = _mm256_set1_ps(one), a = _mm256_set1_ps(zero);
    __m256 x0 = _mm256_set1_ps(v[0]), x1 = _mm256_set1_ps(v[1]), x2 = _mm256_set1_ps(v[2]);
    __m256 x3 = _mm256_set1_ps(v[3]), x4 = _mm256_set1_ps(v[4]), x5 = _mm256_set1_ps(v[5]);
    __m256 x6 = _mm256_set1_ps(v[6]), y0 = _mm256_set1_ps(v[7]), y1 = _mm256_set1_ps(v[8]);
    __m256 y2 = _mm256_set1_ps(v[9]), y3 = _mm256_set1_ps(v[10]), y4 = _mm256_set1_ps(v[11]);
    __m256 y5 = _mm256_set1_ps(v[12]), y6 = _mm256_set1_ps(v[13]);
    constexpr int inner = 10000;
    long rounds = 0;
    auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) {
        for (int i = 0; i < inner; ++i) {
            x0 = _mm256_mul_ps(x0, m), x1 = _mm256_mul_ps(x1, m), x2 = _mm256_mul_ps(x2, m);
            x3 = _mm256_mul_ps(x3, m), x4 = _mm256_mul_ps(x4, m), x5 = _mm256_mul_ps(x5, m);
            x6 = _mm256_mul_ps(x6, m);
            y0 = _mm256_add_ps(y0, a), y1 = _mm256_add_ps(y1, a), y2 = _mm256_add_ps(y2, a);
            y3 = _mm256_add_ps(y3, a), y4 = _mm256_add_ps(y4, a), y5 = _mm256_add_ps(y5, a);
            y6 = _mm256_add_ps(y6, a);
        }
        ++rounds;
    }
    double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    for (__m256 r : {x0, x1, x2, x3, x4, x5, x6, y0, y1, y2, y3, y4, y5, y6})
        benchmark::DoNotOptimize(r);
    addrate(state, static_cast<double>(rounds) * inner * 14 * 8 / secs, peak_flops);
}

// The same with sixteen-wide registers, where the processor has them: with 32 registers,
// twelve chains of each kind, which covers the latency of both multiply and both add pipes
// (seven of each, as above, leave them partly idle).
__attribute__((target("avx512f"))) void BM_PeakMulAdd16(benchmark::State& state) {
    if (!NNhaspath(NNpath::avx512)) {
        state.SkipWithError("no AVX-512F on this processor");
        for (auto _ : state) {
        }
        return;
    }
    constexpr int chains = 12;
    volatile float one = 1.0f, zero = 0.0f;
    volatile float v[2 * chains];
    for (int i = 0; i < 2 * chains; ++i) v[i] = static_cast<float>(i + 1);
    const __m512 m = _mm512_set1_ps(one), a = _mm512_set1_ps(zero);
    __m512 x[chains], y[chains];
    for (int i = 0; i < chains; ++i)
        x[i] = _mm512_set1_ps(v[i]), y[i] = _mm512_set1_ps(v[chains + i]);
    constexpr int inner = 10000;
    long rounds = 0;
    auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) {
        for (int i = 0; i < inner; ++i) {
#pragma GCC unroll 12
            for (int c = 0; c < chains; ++c) x[c] = _mm512_mul_ps(x[c], m);
#pragma GCC unroll 12
            for (int c = 0; c < chains; ++c) y[c] = _mm512_add_ps(y[c], a);
        }
        ++rounds;
    }
    double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    for (int c = 0; c < chains; ++c) benchmark::DoNotOptimize(x[c]), benchmark::DoNotOptimize(y[c]);
    addrate(state, static_cast<double>(rounds) * inner * 2 * chains * 16 / secs, peak16_flops);
}

} // namespace

BENCHMARK(BM_NNpolicy)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_NNvalue)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_PeakMulAdd)->Threads(2)->MinTime(1.0)->UseRealTime();
BENCHMARK(BM_PeakMulAdd16)->Threads(2)->MinTime(1.0)->UseRealTime();

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The share is of the widest path's peak, whichever path ran.
    const double peak8 = peak_flops.load(), peak16 = peak16_flops.load();
    const double peak = std::max(peak8, peak16);
    std::printf("path %s (KELMO_NN_PATH=avx2 keeps the 8-wide one); widest peak %s\n",
                NNpathname(NNpathinuse()), peak16 > 0 ? "16-wide" : "8-wide");
    if (policy_ms > 0 && value_ms > 0 && peak > 0) {
        std::printf("peak %.1f GFLOP/s on two threads (8-wide %.1f); policy %.1f GFLOP/s, value "
                    "%.1f GFLOP/s\n",
                    peak / 1e9, peak8 / 1e9, POLICY_FLOP / policy_ms / 1e6,
                    VALUE_FLOP / value_ms / 1e6);
        std::printf("policy %.2f ms, value %.2f ms, %.1f%% of peak\n", policy_ms, value_ms,
                    100.0 * POLICY_FLOP / (policy_ms * 1e-3) / peak);
    }
    return 0;
}
