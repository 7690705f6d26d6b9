#pragma once
// One playout: selection down the tree by PUCT, a leaf valued by the value network (from move
// 8 on) or by a rollout, and the backup on the way up, which also proves moves won or lost.
// The playout is Search::playout (search/search.h); the names here are the default search's.
#include <atomic>

#include "board/board.h"

extern std::atomic<int>& MCexpand; // a move is descended into once its count exceeds this
extern std::atomic<int>& endcount; // decided results returned
extern std::atomic<int>& maxdepth; // deepest recursion level reached

// What a playout returns for the side to move k: k's winning chance in 0..1, or a result
// proven for k. The caller turns it to its own side as 1 - v, so a proven result arrives
// there as 11 or -9, beyond PLAYOUT_PROVEN on either side, where no chance can lie.
constexpr double PLAYOUT_WON = 10.0;
constexpr double PLAYOUT_LOST = -10.0;
constexpr double PLAYOUT_PROVEN = 5.0;

// Deeper than any game goes (60 moves with a pass before each, and the last pass): only key
// tables under which positions share keys can lead a playout further, and there it ends as a
// rollout would, so the recursion is bounded whatever the tables hold.
constexpr int MC_MAXDEPTH = 121;

// One playout of the default search from b (changed in place) with k to move at depth below
// the root; prevpass when the move that led here was a pass. Returns k's value as above.
double MCplayout(Board& b, int k, int depth, bool prevpass);
