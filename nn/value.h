#pragma once
#include <atomic>

#include "board/board.h"

// Evaluations made since the process started (for measurements).
extern std::atomic<long> NNvaluecount;

// The value network's probability that Black wins b with colour k to move, in [0, 1].
float NNvalue(const Board& b, int k);
