#pragma once
#include <cstdint>

#include "board/board.h"

// Counts the leaves of the move tree of depth plies from b with colour k to move.
// A forced pass is a ply of its own; a finished game before the last ply is one leaf.
uint64_t perft(const Board& b, int k, int depth);
