#pragma once
#include <atomic>

#include "board/board.h"

// Evaluations made since the process started (for measurements).
extern std::atomic<long> NNpolicycount;

// The policy network's move priors for colour k to move on b: pos_out gets all 64 squares
// ordered by decreasing probability (occupied and illegal squares included, the caller
// filters), prob_out (if given) the matching probabilities, which sum to 1 over all 64.
void NNpolicy(const Board& b, int k, int* pos_out, float* prob_out = nullptr);
