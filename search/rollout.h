#pragma once
// The random rollouts that value a leaf below move 8: each side plays, by a weighted draw over
// the rank of its moves, the squares a fixed square table likes.
#include "board/board.h"

// The square table, by Pos of the first 81 cells (walls 0).
extern const int rolloutWeight[81];

// A random game to the end from b (changed in place): 1, 0 or 0.5 for player a.
double MCrollout(Board& b, int a);
// The rollout's move for k, drawn by rank of the weighted-square score; 0 without a move.
Pos MCrolloutMove(const Board& b, int k);
