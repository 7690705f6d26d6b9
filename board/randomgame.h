#pragma once
// Games of uniformly random legal moves: varied positions for tests and benchmarks.
#include <random>

#include "board/board.h"

struct RandomGame {
    Board b;
    int k = BLACK; // the side to move, which may have to pass
};

// A game from the start position, black first, stopped when `empties` playing squares are left
// or neither side can move. Each move is one draw of rng, rng() % the number of legal squares,
// which are taken in square order; a pass draws nothing.
RandomGame randomgame(std::mt19937& rng, int empties);
