#include "nn/dense.h"
#include "nn/transpose.h"

#include <immintrin.h>

#include <cstddef>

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
    if (blocks == n) {
        // No tail: the lane sums of eight accumulators at a time.
        float sums[S * O + 8];
        for (int c = 0; c < S * O; c += 8)
            lanesums(&acc[0][0] + c, S * O - c < 8 ? S * O - c : 8, sums + c, no_relu);
        for (int i = 0; i < S; ++i)
            for (int j = 0; j < O; ++j) out[i][o0 + j] = sums[i * O + j];
        return;
    }
    for (int i = 0; i < S; ++i)
        for (int j = 0; j < O; ++j) {
            alignas(32) float lane[8];
            _mm256_store_ps(lane, acc[i][j]);
            for (int m = blocks; m < n; ++m) {
                float prod = x[i][m] * w[j][m];
                lane[0] += prod;
            }
            const float s = lanesum(lane);
            out[i][o0 + j] = no_relu ? s : relu(s);
        }
}

template <int S>
void tilerow(const float* const* in, int n, float* const* out, int c_out, const float* weights,
             const float* bias, int no_relu) {
    int o = 0;
    for (; o + 3 <= c_out; o += 3) tile<S, 3>(in, n, out, o, weights, bias, no_relu);
    if (c_out - o == 2)
        tile<S, 2>(in, n, out, o, weights, bias, no_relu);
    else if (c_out - o == 1)
        tile<S, 1>(in, n, out, o, weights, bias, no_relu);
}

} // namespace

void NNdensemulti(const float* const* in, int nin, int n, float* const* out, int c_out,
                  const float* weights, const float* bias, int no_relu) {
    int s = 0;
    for (; s + 4 <= nin; s += 4) tilerow<4>(in + s, n, out + s, c_out, weights, bias, no_relu);
    switch (nin - s) {
    case 3:
        tilerow<3>(in + s, n, out + s, c_out, weights, bias, no_relu);
        break;
    case 2:
        tilerow<2>(in + s, n, out + s, c_out, weights, bias, no_relu);
        break;
    case 1:
        tilerow<1>(in + s, n, out + s, c_out, weights, bias, no_relu);
        break;
    }
}
