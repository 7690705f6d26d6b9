// Engine speed and strength: one search at the start position and at a middle-game
// position (time and network evaluations), then matches of the engine against a uniformly
// random player and against a player that always plays MCrolloutMove, colours alternating.
//   bench_search [--games N]   (default 20 games per opponent; 0 skips the matches)
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "board/random.h"
#include "board/rules.h"
#include "median.h"
#include "nn/policy.h"
#include "nn/value.h"
#include "nn/weights.h"
#include "platform/tick.h"
#include "search/driver.h"
#include "search/rollout.h"

namespace {

void startengine() {
    static std::once_flag once;
    std::call_once(once, [] {
        progdir = exedir();
        seedrand(tickcount());
        MCinit();
    });
}

// A fixed middle-game position: 24 plies of the first legal move in scan order.
Board midgame(int& k) {
    Board b;
    startposition(b);
    k = BLACK;
    for (int ply = 0; ply < 24; ++ply) {
        for (Pos p = FIRSTSQ; p <= LASTSQ; ++p)
            if (canput(b, k, p)) {
                putstone(b, k, p);
                break;
            }
        k = 3 - k;
    }
    return b;
}

// What the middle-game search cost, against its evaluations timed alone. The machine's speed
// drifts, so each search is followed at once by five evaluations of each network alone (their
// mean time), and the ratio is the median of the per-search ratios.
struct SearchCost {
    double ms = 0, policy = 0, value = 0, policyms = 0, valuems = 0, ratio = 0;
} midcost;

SearchCost searchat(benchmark::State& state, const Board& b, int k, int mv) {
    startengine();
    SearchCost c;
    long n = 0;
    std::vector<double> ms, ratios, pms, vms;
    int pos[64];
    float prob[64];
    for (auto _ : state) {
        const long p0 = NNpolicycount, v0 = NNvaluecount;
        ms.push_back(elapsedms([&] { benchmark::DoNotOptimize(MCsearch(SearchRoot{b, k, mv})); }));
        const long policies = NNpolicycount - p0, values = NNvaluecount - v0;
        c.policy += static_cast<double>(policies), c.value += static_cast<double>(values);
        state.PauseTiming();
        // Means, not medians: the search pays for every evaluation, its slow ones included.
        pms.push_back(elapsedms([&] {
                          for (int i = 0; i < 5; ++i) NNpolicy(b, k, pos, prob);
                      }) /
                      5);
        vms.push_back(elapsedms([&] {
                          for (int i = 0; i < 5; ++i) benchmark::DoNotOptimize(NNvalue(b, k));
                      }) /
                      5);
        ratios.push_back(ms.back() / (static_cast<double>(policies) * pms.back() +
                                      static_cast<double>(values) * vms.back()));
        state.ResumeTiming();
        ++n;
    }
    c.ms = median(ms);
    c.policy /= static_cast<double>(n);
    c.value /= static_cast<double>(n);
    c.policyms = median(pms);
    c.valuems = median(vms);
    c.ratio = median(ratios);
    state.counters["policy_evals"] = c.policy;
    state.counters["value_evals"] = c.value;
    return c;
}

void BM_SearchStart(benchmark::State& state) {
    Board b;
    startposition(b);
    searchat(state, b, BLACK, 1);
}

void BM_SearchMidgame(benchmark::State& state) {
    int k;
    Board b = midgame(k);
    midcost = searchat(state, b, k, 25);
}

Pos randommove(const Board& b, int k) {
    Pos m[64];
    int n = 0;
    for (Pos p = FIRSTSQ; p <= LASTSQ; ++p)
        if (canput(b, k, p)) m[n++] = p;
    return n ? m[(genrand() >> 1) % n] : 0;
}

// One game from the start position; returns the engine's disc margin.
int playgame(int enginecolour, bool rolloutplayer) {
    SearchRoot g{};
    startposition(g.board);
    g.turn = BLACK;
    g.moveno = 1;
    while (!gameover(g.board)) {
        if (!hasmove(g.board, g.turn)) {
            g.turn = macroinv(g.turn);
            continue;
        }
        Pos m = g.turn == enginecolour ? MCsearch(g)
                : rolloutplayer        ? MCrolloutMove(g.board, g.turn)
                                       : randommove(g.board, g.turn);
        if (!canput(g.board, g.turn, m)) { // the opening rule can name D3 for white at move 1
            std::fprintf(stderr, "engine move %d not legal; played a random move\n", m);
            m = randommove(g.board, g.turn);
        }
        putstone(g.board, g.turn, m);
        ++g.moveno;
        g.turn = macroinv(g.turn);
    }
    return enginecolour == BLACK ? discdiff(g.board) : -discdiff(g.board);
}

void match(const char* name, bool rolloutplayer, int games) {
    int won = 0, drawn = 0, lost = 0;
    auto t0 = std::chrono::steady_clock::now();
    for (int g = 0; g < games; ++g) {
        int margin = playgame(g % 2 == 0 ? BLACK : WHITE, rolloutplayer);
        won += margin > 0, drawn += margin == 0, lost += margin < 0;
        std::printf("  game %d (engine %s): %+d\n", g + 1, g % 2 == 0 ? "black" : "white", margin);
        std::fflush(stdout);
    }
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::printf("engine vs %s: %d won, %d drawn, %d lost in %d games (%.0f s)\n", name, won, drawn,
                lost, games, s);
}

} // namespace

BENCHMARK(BM_SearchStart)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();
BENCHMARK(BM_SearchMidgame)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

int main(int argc, char** argv) {
    int games = 20;
    for (int i = 1; i + 1 < argc; ++i)
        if (!std::strcmp(argv[i], "--games")) games = std::atoi(argv[i + 1]);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (midcost.ms > 0) {
        const double alone = midcost.policy * midcost.policyms + midcost.value * midcost.valuems;
        std::printf("midgame search %.1f ms, %.0f policy and %.0f value evaluations (%.1f ms "
                    "alone), ratio %.2f (median of %s)\n",
                    midcost.ms, midcost.policy, midcost.value, alone, midcost.ratio,
                    "each search against its evaluations timed right after it");
    }
    if (games > 0) {
        startengine();
        match("random player", false, games);
        match("rollout player", true, games);
    }
    return 0;
}
