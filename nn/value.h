#pragma once
#include "board/board.h"

// The value network's probability that Black wins b with colour k to move, in [0, 1].
float NNvalue(const Board& b, int k);
