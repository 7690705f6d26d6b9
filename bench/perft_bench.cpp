// Move generation speed: perft from the start position, leaves per second.
#include <benchmark/benchmark.h>

#include "board/perft.h"
#include "board/rules.h"

// Times perft from the start position at the depth passed as the benchmark argument. Every
// iteration walks the same tree, so the last leaf count times the iterations gives the total
// behind the leaves per second.
static void BM_Perft(benchmark::State& state) {
    Board b;
    startposition(b);
    const int depth = static_cast<int>(state.range(0));
    uint64_t leaves = 0;
    for (auto _ : state) {
        leaves = perft(b, BLACK, depth);
        benchmark::DoNotOptimize(leaves);
    }
    state.counters["leaves"] = static_cast<double>(leaves);
    state.counters["leaves/s"] =
        benchmark::Counter(static_cast<double>(leaves) * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Perft)->Arg(8)->Unit(benchmark::kMillisecond);
