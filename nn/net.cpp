#include "nn/net.h"

#include "nn/dense.h"
#include "nn/input.h"

#include <sys/mman.h>

#include <cstdlib>
#include <mutex>
#include <new>

namespace {

// A network on memory the kernel may back with 2 MB pages: every evaluation streams all of its
// 6 MB of weights, and small pages would cost a translation every 4 KB.
template <class Net> Net& makenet() {
    constexpr size_t huge = size_t{2} << 20;
    const size_t size = (sizeof(Net) + huge - 1) / huge * huge;
    void* mem = std::aligned_alloc(huge, size);
    if (!mem) throw std::bad_alloc();
    madvise(mem, size, MADV_HUGEPAGE); // advice only: without it the pages stay small
    return *new (mem) Net();
}

} // namespace

CriticalSection NNevallock;

// Never destroyed: the pool workers wait on these until the process ends.
NNpolicynet& policynet = makenet<NNpolicynet>();
NNvaluenet& valuenet = makenet<NNvaluenet>();
ConvPool& NNpool = *new ConvPool();

void NNstartpool() {
    static std::once_flag once;
    std::call_once(once, [] { poolstart(NNpool); });
}

namespace {

// Appends the 64 jobs of one layer, column by column, and runs them.
void convbatch(const float* in, int c_in, float* out, int c_out, const float* w,
               const float* packed, const float* b, int no_relu, const float* residual = nullptr) {
    for (int col = 1; col <= 8; ++col)
        for (int row = 1; row <= 8; ++row) {
            const int sq = 8 * (row - 1) + (col - 1);
            appendjob(NNpool, ConvJob{col, row, nullptr, 3, in, c_in, out + sq * c_out, c_out, w, b,
                                      no_relu, packed, residual ? residual + sq * c_out : nullptr});
        }
    runbatch(NNpool);
}

} // namespace

void NNpacktower(NNtower& net) {
    NNpack(net.stemw, STEM_N, NN_CH, net.stemp);
    for (int l = 0; l < NN_CONVS; ++l) NNpack(net.convw[l], CONV_N, NN_CH, net.convp[l]);
}

void NNtrunk(NNtower& net) {
    convbatch(net.input, NNPLANES, net.A[0], NN_CH, net.stemw, net.stemp, net.stemb, 0);
    for (int b = 0; b < 5; ++b) {
        float* a0 = net.A[2 * b];
        float* a1 = net.A[2 * b + 1];
        float* a2 = net.A[2 * b + 2];
        convbatch(a0, NN_CH, a1, NN_CH, net.convw[2 * b], net.convp[2 * b], net.convb[2 * b], 0);
        // The block's skip connection, relu(a0 + a2), is added by the jobs themselves.
        convbatch(a1, NN_CH, a2, NN_CH, net.convw[2 * b + 1], net.convp[2 * b + 1],
                  net.convb[2 * b + 1], 1, a0);
    }
}

void NNtrunk(NNtower& net, const Board& b, int k) {
    uint8_t planes[NNPLANES * 64];
    NNinput(b, k, planes);
    NNplanesfloat(planes, net.input);
    NNtrunk(net);
}

// The policy head runs on the same pool with its own gather buffers.
void NNpolicyhead(NNpolicynet& net) {
    // One output: no pairs to pack.
    convbatch(net.A[NN_CONVS], NN_CH, net.policy, 1, net.headw, nullptr, net.headb, 1);
}
