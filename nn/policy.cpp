#include "nn/policy.h"

#include <cmath>
#include <mutex>

#include "nn/evalcache.h"
#include "nn/input.h"
#include "nn/net.h"

std::atomic<long> NNpolicycount{0};

namespace {

// The order of the comparison sort: 0 on equal probabilities, +1 when b's is larger.
int compare(const PolicyMove& a, const PolicyMove& b) {
    if (a.prob == b.prob) return 0;
    return b.prob - a.prob > 0 ? 1 : -1;
}

// Insertion sort of the 64 entries by that comparison: never leaves the array, whatever the
// probabilities hold (NaN included); ties keep their column-major order.
void sortmoves(PolicyMove* m) {
    for (int i = 1; i < 64; ++i) {
        PolicyMove x = m[i];
        int j = i;
        for (; j > 0 && compare(m[j - 1], x) > 0; --j) m[j] = m[j - 1];
        m[j] = x;
    }
}

// The network's answer for (b, k) into a.
void evaluate(const Board& b, int k, PolicyAnswer& a) {
    NNpolicynet& net = policynet;
    std::lock_guard<CriticalSection> g(NNevallock);
    NNpolicycount.fetch_add(1, std::memory_order_relaxed);
    NNtrunk(net, b, k);
    NNpolicyhead(net);

    float* p = net.policy;
    float m = -10000000.0f;
    for (int sq = 0; sq < 64; ++sq) m = p[sq] > m ? p[sq] : m;
    float sum = 0.0f;
    for (int sq = 0; sq < 64; ++sq) {
        p[sq] = static_cast<float>(std::exp(static_cast<double>(p[sq] - m)));
        sum += p[sq];
    }
    for (int sq = 0; sq < 64; ++sq) p[sq] = p[sq] / sum;

    for (int col = 1; col <= 8; ++col)
        for (int row = 1; row <= 8; ++row)
            net.moves[(col - 1) * 8 + (row - 1)] = {posof(row, col), p[8 * (row - 1) + (col - 1)]};
    sortmoves(net.moves);
    for (int i = 0; i < 64; ++i) {
        a.pos[i] = static_cast<int8_t>(net.moves[i].pos);
        a.prob[i] = net.moves[i].prob;
    }
}

} // namespace

void NNpolicy(const Board& b, int k, int* pos_out, float* prob_out) {
    const EvalKey key = evalkey(b, k);
    PolicyAnswer a;
    if (!policycache.find(key, a)) {
        evaluate(b, k, a);
        policycache.store(key, a);
    }
    for (int i = 0; i < 64; ++i) {
        pos_out[i] = a.pos[i];
        if (prob_out) prob_out[i] = a.prob[i];
    }
}
