#include "nn/dense.h"
#include "nn/transpose.h"

#include <immintrin.h>

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

namespace {

// Packed weights are read with aligned 64-byte loads.
template <class T> struct Aligned64 {
    using value_type = T;
    Aligned64() = default;
    template <class U> Aligned64(const Aligned64<U>&) {}
    T* allocate(size_t k) {
        return static_cast<T*>(::operator new (k * sizeof(T), std::align_val_t{64}));
    }
    void deallocate(T* p, size_t) { ::operator delete (p, std::align_val_t{64}); }
    template <class U> bool operator==(const Aligned64<U>&) const { return true; }
};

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
// The 16-wide vector type only passes between functions that are always inlined into 16-wide code.
#pragma GCC diagnostic ignored "-Wpsabi"

// S inputs x P output pairs (outputs o0 .. o0 + 2P - 1), as tile<S, 2P> computes them, with
// the weights' blocks from the packed stream of the group that starts at pair o0 / 2: one
// aligned load per pair and block, and the inputs' eight floats in both halves.
template <int S, int P>
KELMO_AVX512 void tile16(const float* const* in, int n, float* const* out, int o0,
                         const float* weights, const float* packed, const float* bias,
                         int no_relu) {
    constexpr int O = 2 * P;
    const int nb = n / 8, blocks = nb * 8;
    const float* w[O];
    for (int j = 0; j < O; ++j) w[j] = weights + static_cast<size_t>(o0 + j) * n;
    const float* x[S];
    for (int i = 0; i < S; ++i) x[i] = in[i];
    const float* pw = packed + static_cast<size_t>(o0 / 2) * 16 * nb;
    __m512 acc[S][P];
    for (int p = 0; p < P; ++p) {
        // Lane 0 of each half starts at its output's bias.
        const __m512 b = _mm512_setr_ps(bias[o0 + 2 * p], 0, 0, 0, 0, 0, 0, 0, bias[o0 + 2 * p + 1],
                                        0, 0, 0, 0, 0, 0, 0);
        for (int i = 0; i < S; ++i) acc[i][p] = b;
    }
    for (int m = 0; m < blocks; m += 8, pw += 16 * P) {
        __m512 wv[P];
        for (int p = 0; p < P; ++p) wv[p] = _mm512_load_ps(pw + 16 * p);
        for (int i = 0; i < S; ++i) {
            const __m512 xv = _mm512_castpd_ps(
                _mm512_broadcast_f64x4(_mm256_castps_pd(_mm256_loadu_ps(x[i] + m))));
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
                            const float* weights, const float* packed, const float* bias,
                            int no_relu) {
    const int pairs = c_out / 2;
    for (int g = 0; g < pairs; g += NNGROUP) {
        const int o = 2 * g;
        switch (pairs - g < NNGROUP ? pairs - g : NNGROUP) {
        case 6:
            tile16<S, 6>(in, n, out, o, weights, packed, bias, no_relu);
            break;
        case 5:
            tile16<S, 5>(in, n, out, o, weights, packed, bias, no_relu);
            break;
        case 4:
            tile16<S, 4>(in, n, out, o, weights, packed, bias, no_relu);
            break;
        case 3:
            tile16<S, 3>(in, n, out, o, weights, packed, bias, no_relu);
            break;
        case 2:
            tile16<S, 2>(in, n, out, o, weights, packed, bias, no_relu);
            break;
        case 1:
            tile16<S, 1>(in, n, out, o, weights, packed, bias, no_relu);
            break;
        }
    }
    if (c_out % 2) tile<S, 1>(in, n, out, c_out - 1, weights, bias, no_relu);
}

KELMO_AVX512 void densemulti16(const float* const* in, int nin, int n, float* const* out, int c_out,
                               const float* weights, const float* packed, const float* bias,
                               int no_relu) {
    int s = 0;
    for (; s + 4 <= nin; s += 4)
        tilerow16<4>(in + s, n, out + s, c_out, weights, packed, bias, no_relu);
    switch (nin - s) {
    case 3:
        tilerow16<3>(in + s, n, out + s, c_out, weights, packed, bias, no_relu);
        break;
    case 2:
        tilerow16<2>(in + s, n, out + s, c_out, weights, packed, bias, no_relu);
        break;
    case 1:
        tilerow16<1>(in + s, n, out + s, c_out, weights, packed, bias, no_relu);
        break;
    }
}

// Across outputs: lane[l] holds lane l of W consecutive outputs for one input, filled from
// the transposed weights in the scalar kernel's order (blocks lane by lane, then the tail into
// lane 0), then summed lane1 + lane0 + lane2 + ... + lane7 as it does. Written once with the
// compiler's vector types; each path's entry below compiles it for its registers.
// (An alias template would drop the vector_size attribute.)
typedef float floatvec8 __attribute__((vector_size(32)));
typedef float floatvec16 __attribute__((vector_size(64)));

template <class V> __attribute__((always_inline)) inline V loadvec(const float* p) {
    V v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

template <class V>
__attribute__((always_inline)) inline void across(const float* const* in, int nin, int n,
                                                  float* const* out, int c_out, const float* wt,
                                                  const float* bias, int no_relu) {
    constexpr int W = sizeof(V) / sizeof(float);
    const int blocks = n / 8 * 8;
    for (int s = 0; s < nin; ++s) {
        const float* x = in[s];
        for (int o = 0; o < c_out; o += W) {
            const float* w = wt + o;
            V lane[8] = {};
            lane[0] = loadvec<V>(bias + o);
            int m = 0;
            for (; m < blocks; m += 8)
                for (int l = 0; l < 8; ++l)
                    lane[l] += x[m + l] * loadvec<V>(w + static_cast<size_t>(m + l) * c_out);
            for (; m < n; ++m) lane[0] += x[m] * loadvec<V>(w + static_cast<size_t>(m) * c_out);
            V sum = lane[1] + lane[0];
            for (int l = 2; l < 8; ++l) sum += lane[l];
            // relu's x < 0 ? 0 : x, lane by lane (a NaN and -0 pass).
            if (!no_relu) sum = sum < 0 ? V{} : sum;
            std::memcpy(out[s] + o, &sum, sizeof sum);
        }
    }
}

void across8(const float* const* in, int nin, int n, float* const* out, int c_out, const float* wt,
             const float* bias, int no_relu) {
    across<floatvec8>(in, nin, n, out, c_out, wt, bias, no_relu);
}

KELMO_AVX512 void across16(const float* const* in, int nin, int n, float* const* out, int c_out,
                           const float* wt, const float* bias, int no_relu) {
    across<floatvec16>(in, nin, n, out, c_out, wt, bias, no_relu);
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

void NNpack(const float* weights, int n, int c_out, float* packed) {
    if (NNacross(n, c_out)) {
        for (int m = 0; m < n; ++m)
            for (int o = 0; o < c_out; ++o)
                packed[static_cast<size_t>(m) * c_out + o] =
                    weights[static_cast<size_t>(o) * n + m];
        return;
    }
    const int nb = n / 8, pairs = c_out / 2;
    for (int g = 0; g < pairs; g += NNGROUP) {
        const int P = pairs - g < NNGROUP ? pairs - g : NNGROUP;
        float* dst = packed + static_cast<size_t>(g) * 16 * nb;
        for (int b = 0; b < nb; ++b)
            for (int p = 0; p < P; ++p)
                for (int h = 0; h < 2; ++h, dst += 8)
                    std::memcpy(dst, weights + static_cast<size_t>(2 * (g + p) + h) * n + 8 * b,
                                8 * sizeof(float));
    }
}

void NNdensemulti(const float* const* in, int nin, int n, float* const* out, int c_out,
                  const float* weights, const float* bias, int no_relu, const float* packed) {
    const bool wide = NNpathinuse() == NNpath::avx512, across = NNacross(n, c_out);
    if (!wide && !across) {
        densemulti8(in, nin, n, out, c_out, weights, bias, no_relu);
        return;
    }
    if (!packed) {
        // Callers without a packed copy (tests, one-off layers) pay for packing on each call.
        thread_local std::vector<float, Aligned64<float>> scratch;
        scratch.resize(NNpackedsize(n, c_out));
        NNpack(weights, n, c_out, scratch.data());
        packed = scratch.data();
    }
    if (across && wide)
        across16(in, nin, n, out, c_out, packed, bias, no_relu);
    else if (across)
        across8(in, nin, n, out, c_out, packed, bias, no_relu);
    else
        densemulti16(in, nin, n, out, c_out, weights, packed, bias, no_relu);
}
