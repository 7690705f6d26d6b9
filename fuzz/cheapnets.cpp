// Stand-ins for the two networks, linked into the targets that search (their definitions
// keep kelmo_nn's policy and value objects out of the link). The search and the protocol read a
// network only as numbers: all 64 squares in order with probabilities summing to 1, and a
// chance in [0, 1]. A real evaluation costs more than all the rest an input does, and the
// numbers it gives cannot change which code the search runs. These still encode the position's
// input planes, and their numbers follow the position, so that positions differ in priors and
// values and ties happen. fuzz_weights runs the real networks.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "nn/input.h"
#include "nn/policy.h"
#include "nn/value.h"

std::atomic<long> NNpolicycount{0};
std::atomic<long> NNvaluecount{0};

namespace {

// FNV-1a of the planes: a number that follows the position and the side to move.
uint32_t planeshash(const uint8_t* planes) {
    uint32_t h = 2166136261u;
    for (int i = 0; i < NNPLANES * 64; ++i) h = (h ^ planes[i]) * 16777619u;
    return h;
}

} // namespace

void NNpolicy(const Board& b, int k, int* pos_out, float* prob_out) {
    NNpolicycount.fetch_add(1, std::memory_order_relaxed);
    uint8_t planes[NNPLANES * 64];
    NNinput(b, k, planes);
    const uint32_t h = planeshash(planes);
    // A legal square weighs more than any other; a few levels from the hash make ties and
    // changes of order between positions.
    float w[64], sum = 0.0f;
    for (int sq = 0; sq < 64; ++sq) {
        w[sq] = 1.0f + (planes[PLANE_OWNMOVE * 64 + sq] ? 8.0f : 0.0f) +
                static_cast<float>((h >> (sq % 30)) & 3);
        sum += w[sq];
    }
    // Column by column, then by decreasing probability, ties in that order, as the network.
    struct Move {
        int pos;
        float prob;
    } m[64];
    int i = 0;
    for (int col = 1; col <= 8; ++col)
        for (int row = 1; row <= 8; ++row) {
            const int sq = 8 * (row - 1) + (col - 1);
            m[i++] = {posof(row, col), w[sq] / sum};
        }
    std::stable_sort(m, m + 64, [](const Move& a, const Move& c) { return a.prob > c.prob; });
    for (i = 0; i < 64; ++i) {
        pos_out[i] = m[i].pos;
        if (prob_out) prob_out[i] = m[i].prob;
    }
}

float NNvalue(const Board& b, int k) {
    NNvaluecount.fetch_add(1, std::memory_order_relaxed);
    uint8_t planes[NNPLANES * 64];
    NNinput(b, k, planes);
    int own = 0, opp = 0;
    for (int sq = 0; sq < 64; ++sq) {
        own += planes[PLANE_OWN * 64 + sq] != 0;
        opp += planes[PLANE_OPP * 64 + sq] != 0;
    }
    const double z = (own - opp) / 8.0 + ((planeshash(planes) & 255) - 127.5) / 64.0;
    const float sigma = static_cast<float>(1.0 / (1.0 + std::exp(-z)));
    return k == BLACK ? sigma : 1.0f - sigma;
}
