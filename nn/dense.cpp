#include "nn/dense.h"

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
