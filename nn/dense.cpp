#include "nn/dense.h"
#include "nn/transpose.h"

#include <immintrin.h>

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace {

inline float lanesum(const float lane[8]) {
    float s = lane[1] + lane[0];
    for (int l = 2; l < 8; ++l) s += lane[l];
    return s;
}

} // namespace

void NNdense_scalar(const float* in, int n, float* out, int c_out, const float* weights,
                    const float* bias, int no_relu) {
    const int blocks = n / 8 * 8;
    for (int o = 0; o < c_out; ++o) {
        const float* w = weights + static_cast<size_t>(o) * n;
        float lane[8] = {bias[o], 0, 0, 0, 0, 0, 0, 0};
        for (int m = 0; m < blocks; m += 8)
            for (int l = 0; l < 8; ++l) {
                float prod = in[m + l] * w[m + l];
                lane[l] += prod;
            }
        for (int m = blocks; m < n; ++m) {
            float prod = in[m] * w[m];
            lane[0] += prod;
        }
        float s = lanesum(lane);
        out[o] = no_relu ? s : relu(s);
    }
}

void NNdense(const float* in, int n, float* out, int c_out, const float* weights, const float* bias,
             int no_relu) {
    const int blocks = n / 8 * 8;
    for (int o = 0; o < c_out; ++o) {
        const float* w = weights + static_cast<size_t>(o) * n;
        // Separate multiply and add: the product is rounded before the addition.
        __m256 acc = _mm256_setr_ps(bias[o], 0, 0, 0, 0, 0, 0, 0);
        for (int m = 0; m < blocks; m += 8)
            acc =
                _mm256_add_ps(acc, _mm256_mul_ps(_mm256_loadu_ps(in + m), _mm256_loadu_ps(w + m)));
        alignas(32) float lane[8];
        _mm256_store_ps(lane, acc);
        for (int m = blocks; m < n; ++m) {
            float prod = in[m] * w[m];
            lane[0] += prod;
        }
        float s = lanesum(lane);
        out[o] = no_relu ? s : relu(s);
    }
}

namespace {

// The lane sums of up to eight accumulators at once, each in the fixed order lane1 + lane0 +
// lane2 + ... + lane7, then ReLU (max(0, x) keeps a NaN and -0 as relu does).
inline void lanesums(const __m256* acc, int count, float* sums, int no_relu) {
    __m256 r[8];
    for (int i = 0; i < 8; ++i) r[i] = i < count ? acc[i] : _mm256_setzero_ps();
    transpose8(r);
    __m256 s = _mm256_add_ps(r[1], r[0]);
    for (int l = 2; l < 8; ++l) s = _mm256_add_ps(s, r[l]);
    if (!no_relu) s = _mm256_max_ps(_mm256_setzero_ps(), s);
    _mm256_storeu_ps(sums, s);
}

// The end of a tile, shared by both paths: acc holds the S x O eight-lane accumulators in
// [input][output] order after the blocks of eight; the tail goes into lane 0, then the fixed
// lane sum and ReLU.
template <int S, int O>
void finishtile(const __m256* acc, const float* const* x, const float* const* w, int blocks, int n,
                float* const* out, int o0, int no_relu) {
    if (blocks == n) {
        // No tail: the lane sums of eight accumulators at a time.
        float sums[S * O + 8];
        for (int c = 0; c < S * O; c += 8)
            lanesums(acc + c, S * O - c < 8 ? S * O - c : 8, sums + c, no_relu);
        for (int i = 0; i < S; ++i)
            for (int j = 0; j < O; ++j) out[i][o0 + j] = sums[i * O + j];
        return;
    }
    for (int i = 0; i < S; ++i)
        for (int j = 0; j < O; ++j) {
            alignas(32) float lane[8];
            _mm256_store_ps(lane, acc[i * O + j]);
            for (int m = blocks; m < n; ++m) {
                float prod = x[i][m] * w[j][m];
                lane[0] += prod;
            }
            const float s = lanesum(lane);
            out[i][o0 + j] = no_relu ? s : relu(s);
        }
}

// S inputs x O outputs, each an eight-lane accumulator summed in NNdense's order. The blocks
// of eight come first, then the tail into lane 0, then the fixed lane sum.
template <int S, int O>
void tile(const float* const* in, int n, float* const* out, int o0, const float* weights,
          const float* bias, int no_relu) {
    const int blocks = n / 8 * 8;
    const float* w[O];
    for (int j = 0; j < O; ++j) w[j] = weights + static_cast<size_t>(o0 + j) * n;
    const float* x[S];
    for (int i = 0; i < S; ++i) x[i] = in[i];
    __m256 acc[S][O];
    for (int j = 0; j < O; ++j) {
        const __m256 b = _mm256_setr_ps(bias[o0 + j], 0, 0, 0, 0, 0, 0, 0);
        for (int i = 0; i < S; ++i) acc[i][j] = b;
    }
    for (int m = 0; m < blocks; m += 8) {
        __m256 wv[O];
        for (int j = 0; j < O; ++j) wv[j] = _mm256_loadu_ps(w[j] + m);
        for (int i = 0; i < S; ++i) {
            const __m256 xv = _mm256_loadu_ps(x[i] + m);
            for (int j = 0; j < O; ++j)
                acc[i][j] = _mm256_add_ps(acc[i][j], _mm256_mul_ps(xv, wv[j]));
        }
    }
    finishtile<S, O>(&acc[0][0], x, w, blocks, n, out, o0, no_relu);
}

template <int S>
void tilerow8(const float* const* in, int n, float* const* out, int c_out, const float* weights,
              const float* bias, int no_relu) {
    int o = 0;
    for (; o + 3 <= c_out; o += 3) tile<S, 3>(in, n, out, o, weights, bias, no_relu);
    if (c_out - o == 2)
        tile<S, 2>(in, n, out, o, weights, bias, no_relu);
    else if (c_out - o == 1)
        tile<S, 1>(in, n, out, o, weights, bias, no_relu);
}

void densemulti8(const float* const* in, int nin, int n, float* const* out, int c_out,
                 const float* weights, const float* bias, int no_relu) {
    int s = 0;
    for (; s + 4 <= nin; s += 4) tilerow8<4>(in + s, n, out + s, c_out, weights, bias, no_relu);
    switch (nin - s) {
    case 3:
        tilerow8<3>(in + s, n, out + s, c_out, weights, bias, no_relu);
        break;
    case 2:
        tilerow8<2>(in + s, n, out + s, c_out, weights, bias, no_relu);
        break;
    case 1:
        tilerow8<1>(in + s, n, out + s, c_out, weights, bias, no_relu);
        break;
    }
}

// The 16-wide path: one 512-bit register carries the eight lanes of two outputs (output j in
// the low half, j + 1 in the high half) for one input. Each lane still does exactly the scalar
// lane's rounded multiply, then its add, in the same order; the register only does two
// eight-lane sums at once. The halves are then summed as the 8-wide path sums its registers.
#define KELMO_AVX512 __attribute__((target("avx512f")))
// GCC 12's 512-bit casts and broadcasts start from an undefined register, which it then
// reports as uninitialised.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

// The eight floats at a, and at b, as one register: a low, b high.
KELMO_AVX512 inline __m512 pair8(const float* a, const float* b) {
    return _mm512_castpd_ps(
        _mm512_insertf64x4(_mm512_castps_pd(_mm512_castps256_ps512(_mm256_loadu_ps(a))),
                           _mm256_castps_pd(_mm256_loadu_ps(b)), 1));
}

// The eight floats at a in both halves.
KELMO_AVX512 inline __m512 twice8(const float* a) {
    return _mm512_castpd_ps(_mm512_broadcast_f64x4(_mm256_castps_pd(_mm256_loadu_ps(a))));
}

// S inputs x 2P outputs, as tile<S, 2P> computes them.
template <int S, int P>
KELMO_AVX512 void tile16(const float* const* in, int n, float* const* out, int o0,
                         const float* weights, const float* bias, int no_relu) {
    constexpr int O = 2 * P;
    const int blocks = n / 8 * 8;
    const float* w[O];
    for (int j = 0; j < O; ++j) w[j] = weights + static_cast<size_t>(o0 + j) * n;
    const float* x[S];
    for (int i = 0; i < S; ++i) x[i] = in[i];
    __m512 acc[S][P];
    for (int p = 0; p < P; ++p) {
        // Lane 0 of each half starts at its output's bias.
        const __m512 b = _mm512_setr_ps(bias[o0 + 2 * p], 0, 0, 0, 0, 0, 0, 0, bias[o0 + 2 * p + 1],
                                        0, 0, 0, 0, 0, 0, 0);
        for (int i = 0; i < S; ++i) acc[i][p] = b;
    }
    for (int m = 0; m < blocks; m += 8) {
        __m512 wv[P];
        for (int p = 0; p < P; ++p) wv[p] = pair8(w[2 * p] + m, w[2 * p + 1] + m);
        for (int i = 0; i < S; ++i) {
            const __m512 xv = twice8(x[i] + m);
            for (int p = 0; p < P; ++p)
                acc[i][p] = _mm512_add_ps(acc[i][p], _mm512_mul_ps(xv, wv[p]));
        }
    }
    // The halves as the 8-wide path's accumulators, in [input][output] order.
    __m256 half[S * O];
    for (int i = 0; i < S; ++i)
        for (int p = 0; p < P; ++p) {
            half[i * O + 2 * p] = _mm512_castps512_ps256(acc[i][p]);
            half[i * O + 2 * p + 1] =
                _mm256_castpd_ps(_mm512_extractf64x4_pd(_mm512_castps_pd(acc[i][p]), 1));
        }
    finishtile<S, O>(half, x, w, blocks, n, out, o0, no_relu);
}

template <int S>
KELMO_AVX512 void tilerow16(const float* const* in, int n, float* const* out, int c_out,
                            const float* weights, const float* bias, int no_relu) {
    int o = 0;
    for (; o + 6 <= c_out; o += 6) tile16<S, 3>(in, n, out, o, weights, bias, no_relu);
    for (; o + 2 <= c_out; o += 2) tile16<S, 1>(in, n, out, o, weights, bias, no_relu);
    if (o < c_out) tile<S, 1>(in, n, out, o, weights, bias, no_relu);
}

KELMO_AVX512 void densemulti16(const float* const* in, int nin, int n, float* const* out, int c_out,
                               const float* weights, const float* bias, int no_relu) {
    int s = 0;
    for (; s + 4 <= nin; s += 4) tilerow16<4>(in + s, n, out + s, c_out, weights, bias, no_relu);
    switch (nin - s) {
    case 3:
        tilerow16<3>(in + s, n, out + s, c_out, weights, bias, no_relu);
        break;
    case 2:
        tilerow16<2>(in + s, n, out + s, c_out, weights, bias, no_relu);
        break;
    case 1:
        tilerow16<1>(in + s, n, out + s, c_out, weights, bias, no_relu);
        break;
    }
}

#pragma GCC diagnostic pop

bool cpuhas16() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f");
}

// The widest path the processor has, unless KELMO_NN_PATH=avx2 asks for the 8-wide one.
NNpath startpath() {
    const char* want = std::getenv("KELMO_NN_PATH");
    if (want && std::strcmp(want, "avx2") == 0) return NNpath::avx2;
    return cpuhas16() ? NNpath::avx512 : NNpath::avx2;
}

std::atomic<NNpath> path{startpath()};

} // namespace

bool NNhaspath(NNpath p) { return p == NNpath::avx2 || cpuhas16(); }

NNpath NNpathinuse() { return path.load(std::memory_order_relaxed); }

bool NNsetpath(NNpath p) {
    if (!NNhaspath(p)) return false;
    path.store(p, std::memory_order_relaxed);
    return true;
}

const char* NNpathname(NNpath p) { return p == NNpath::avx512 ? "avx512" : "avx2"; }

void NNdensemulti(const float* const* in, int nin, int n, float* const* out, int c_out,
                  const float* weights, const float* bias, int no_relu) {
    if (NNpathinuse() == NNpath::avx512)
        densemulti16(in, nin, n, out, c_out, weights, bias, no_relu);
    else
        densemulti8(in, nin, n, out, c_out, weights, bias, no_relu);
}
