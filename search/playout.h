#pragma once
// Playouts on the shared tree, their random rollouts, and the four search workers.
#include <atomic>

#include "board/board.h"
#include "platform/event.h"

constexpr int MC_THREADS = 4;

extern std::atomic<int> MCcount;    // playouts completed in this search
extern std::atomic<int> MClimit;    // playout limit of this search
extern std::atomic<int> MCexpand;   // a move is descended into once its count exceeds this
extern std::atomic<int> endcount;   // decided results returned
extern std::atomic<int> maxdepth;   // deepest recursion level reached
extern std::atomic<int> MCfinished; // workers done with this search
extern AutoEvent* MCstart[MC_THREADS];
extern AutoEvent* MCdone;

extern const int rolloutWeight[81];

// One playout from b (changed in place) with k to move; the value is from k's side.
double MCplayout(Board& b, int k, int depth, bool prevpass);
// A random game to the end from b (changed in place): 1, 0 or 0.5 for player a.
double MCrollout(Board& b, int a);
// The rollout's move for k, drawn by rank of the weighted-square score; 0 without a move.
Pos MCrolloutMove(const Board& b, int k);
// Starts the four workers; returns once each waits on its start event.
void MCstartworkers();
