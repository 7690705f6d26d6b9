#pragma once
// The two networks' storage and their job pool. Both share the residual tower (a 3x3 stem from six
// planes to 128 channels, five blocks of two 3x3 convolutions); everything is allocated once for
// the life of the process and overwritten by each evaluation.
#include "board/board.h"
#include "nn/dense.h"
#include "nn/layout.h"
#include "nn/pool.h"

struct NNtower {
    alignas(32) float input[64 * NNPLANES];
    alignas(32) float A[NN_CONVS + 1][64 * NN_CH];
    alignas(32) float stemw[NN_CH * STEM_N];
    alignas(32) float stemb[NN_CH];
    alignas(32) float convw[NN_CONVS][NN_CH * CONV_N];
    alignas(32) float convb[NN_CONVS][NN_CH];
    // The same weights as the 16-wide path reads them (NNpack), made by NNpacktower.
    alignas(64) float stemp[NNpackedsize(STEM_N, NN_CH)];
    alignas(64) float convp[NN_CONVS][NNpackedsize(CONV_N, NN_CH)];
};

struct PolicyMove {
    int pos;
    float prob;
};

struct NNpolicynet : NNtower {
    alignas(32) float headw[CONV_N];
    float headb[1];
    float policy[64];
    PolicyMove moves[64];
};

struct NNvaluenet : NNtower {
    alignas(32) float T[NN_CH * 64]; // trunk output, channel-major
    alignas(32) float vw[NN_CH * 64];
    float vb[1];
};

// Held for a whole evaluation of either network: each evaluation already keeps every core
// busy, so a second one at the same time would only make both wait on each other's threads.
extern CriticalSection NNevallock;
// The one job pool both networks run on (so no idle pool's threads wait awake beside the
// working one's); started once by NNstartpool.
extern ConvPool& NNpool;
void NNstartpool();

extern NNpolicynet& policynet;
extern NNvaluenet& valuenet;

// Makes the packed copies of the tower's weights; after every load.
void NNpacktower(NNtower& net);
// Fills A[0..10] from the tower's float input tensor on its pool.
void NNtrunk(NNtower& net);
// Encodes (b, k) into the tower's input tensor, then runs the tower.
void NNtrunk(NNtower& net, const Board& b, int k);
// Runs the policy head over A[10] into the policy array (one logit per square).
void NNpolicyhead(NNpolicynet& net);
