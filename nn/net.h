#pragma once
// The two networks' storage. Both share the residual tower (a 3x3 stem from six planes to
// 128 channels, five blocks of two 3x3 convolutions); everything is allocated once for the
// life of the process and overwritten by each evaluation.
#include "board/board.h"
#include "nn/pool.h"

constexpr int NN_CH = 128;
constexpr int NN_CONVS = 10;
constexpr int STEM_N = 6 * 9;     // 54 inputs per stem output
constexpr int CONV_N = NN_CH * 9; // 1152 inputs per trunk output

// Layout of the weight files: the trunk blocks, then each network's head.
constexpr long TRUNK_BYTES = 4L * (NN_CH * STEM_N + NN_CH + NN_CONVS * (NN_CH * CONV_N + NN_CH));
constexpr long POLICY_FILE_BYTES = TRUNK_BYTES + 4L * (CONV_N + 1);
constexpr long VALUE_FILE_BYTES = TRUNK_BYTES + 4L * (NN_CH * 64 + 1);
static_assert(TRUNK_BYTES == 5931520 && POLICY_FILE_BYTES == 5936132 &&
              VALUE_FILE_BYTES == 5964292);

struct NNtower {
    ConvPool pool;
    alignas(32) float input[64 * 6];
    alignas(32) float A[NN_CONVS + 1][64 * NN_CH];
    // One gather buffer per (layer, square): their off-board entries stay zero for ever.
    alignas(32) float gstem[64][STEM_N];
    alignas(32) float gconv[NN_CONVS][64][CONV_N];
    alignas(32) float stemw[NN_CH * STEM_N];
    alignas(32) float stemb[NN_CH];
    alignas(32) float convw[NN_CONVS][NN_CH * CONV_N];
    alignas(32) float convb[NN_CONVS][NN_CH];
};

struct PolicyMove {
    int pos;
    float prob;
};

struct NNpolicynet : NNtower {
    alignas(32) float headw[CONV_N];
    float headb[1];
    alignas(32) float ghead[64][CONV_N];
    float policy[64];
    PolicyMove moves[64];
};

struct NNvaluenet : NNtower {
    alignas(32) float T[NN_CH * 64]; // trunk output, channel-major
    alignas(32) float vw[NN_CH * 64];
    float vb[1];
};

extern NNpolicynet& policynet;
extern NNvaluenet& valuenet;

// Fills A[0..10] from the tower's float input tensor on its pool.
void NNtrunk(NNtower& net);
// Encodes (b, k) into the tower's input tensor, then runs the tower.
void NNtrunk(NNtower& net, const Board& b, int k);
// Runs the policy head over A[10] into the policy array (one logit per square).
void NNpolicyhead(NNpolicynet& net);
