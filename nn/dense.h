#pragma once
// The dense kernel of every convolution job and of the value head:
//   out[o] = bias[o] + sum_m in[m] * weights[o*n + m], then ReLU unless no_relu.
// The float result is fixed by the accumulation order: eight lanes, lane 0 starting at the
// bias; blocks of eight consecutive elements go lane by lane, each product rounded before it
// is added; the n % 8 tail goes into lane 0 in index order; the sum is lane1 + lane0 + lane2
// + ... + lane7, left to right. Both versions below give bit-identical results.
#include <cstddef>

// AVX version, used by the networks.
void NNdense(const float* in, int n, float* out, int c_out, const float* weights, const float* bias,
             int no_relu);
// The same for several inputs of one layer at once: out[s][o] from in[s] for s < nin, each
// bit-identical to NNdense of that input. Tiles of four inputs and three outputs share every
// load of a weight row, which is what makes the convolutions fast.
// packed, where given, is NNpack's copy of weights (64-byte aligned).
void NNdensemulti(const float* const* in, int nin, int n, float* const* out, int c_out,
                  const float* weights, const float* bias, int no_relu,
                  const float* packed = nullptr);

// The packed copy of a layer's weights, in one of two forms:
// - For a layer whose inputs do not come in whole blocks of eight and whose outputs come in
//   sixteens (the stem's 54 inputs), both paths compute across outputs: one register holds
//   the same lane of 8 or 16 consecutive outputs, so the n % 8 tail costs no more than the
//   blocks. The copy is the weights transposed: input by input, each input's c_out weights.
// - Otherwise the 16-wide path reads the blocks of eight from it: output pairs (2p, 2p + 1)
//   in groups of NNGROUP pairs, each group one stream, block by block, each block its pairs'
//   16 floats in turn (2p's eight weights, then 2p + 1's). A group starting at pair g begins
//   at float g * 16 * (n / 8). An odd last output and the n % 8 tails stay in the plain
//   weights.
constexpr int NNGROUP = 6;
constexpr bool NNacross(int n, int c_out) { return n % 8 != 0 && c_out % 16 == 0; }
constexpr size_t NNpackedsize(int n, int c_out) {
    return NNacross(n, c_out) ? static_cast<size_t>(n) * c_out
                              : static_cast<size_t>(c_out / 2) * 16 * (n / 8);
}
void NNpack(const float* weights, int n, int c_out, float* packed);
// The vector paths NNdensemulti can take: eight lanes in 256-bit registers, or two outputs'
// eight lanes at once in 512-bit registers where the processor has AVX-512F. Every path gives
// the same bits. The widest the processor has is chosen at start-up; KELMO_NN_PATH=avx2 in the
// environment keeps the 8-wide one.
enum class NNpath { avx2, avx512 };
bool NNhaspath(NNpath p);
NNpath NNpathinuse();
// Switches the path (false, and no change, if the processor lacks it). For tests and
// benchmarks, while no evaluation runs.
bool NNsetpath(NNpath p);
const char* NNpathname(NNpath p);

// Plain scalar version: the reference the vector kernel is tested against.
void NNdense_scalar(const float* in, int n, float* out, int c_out, const float* weights,
                    const float* bias, int no_relu);

// max(x, 0) as every layer applies it (a NaN passes through unchanged).
inline float relu(float x) { return x < 0.0f ? 0.0f : x; }
