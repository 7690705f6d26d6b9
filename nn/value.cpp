/*
 * Answers a position's value from a cache keyed by board and side to move; a miss runs the network
 * under NNevallock and stores the result.
 */
#include "nn/value.h"

#include <cmath>
#include <mutex>

#include "nn/dense.h"
#include "nn/evalcache.h"
#include "nn/input.h"
#include "nn/net.h"

std::atomic<long> NNvaluecount{0};

namespace {

float evaluate(const Board& b, int k) {
    NNvaluenet& net = valuenet;
    std::lock_guard<CriticalSection> g(NNevallock);
    NNvaluecount.fetch_add(1, std::memory_order_relaxed);
    NNtrunk(net, b, k);
    const float* a = net.A[NN_CONVS];
    // The trunk's output is square-major but the dense layer takes it channel-major: channel 2 of
    // square 5 lands in T[133].
    for (int sq = 0; sq < 64; ++sq)
        for (int c = 0; c < NN_CH; ++c) net.T[c * 64 + sq] = a[sq * NN_CH + c];
    float z;
    NNdense(net.T, NN_CH * 64, &z, 1, net.vw, net.vb, 1);
    const float e = static_cast<float>(std::exp(static_cast<double>(-z)));
    const float sigma = 1.0f / (e + 1.0f);
    // Turns the mover's chance into Black's: with k other than 1, 0.8 becomes 0.2.
    return k == 1 ? sigma : 1.0f - sigma;
}

} // namespace

float NNvalue(const Board& b, int k) {
    const EvalKey key = evalkey(b, k);
    float v;
    if (valuecache.find(key, v)) return v;
    v = evaluate(b, k);
    valuecache.store(key, v);
    return v;
}
