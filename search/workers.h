#pragma once
// The four search workers: each runs playouts from the search's root until the search has
// its playouts, then the last to finish wakes the driver.
#include <atomic>

#include "platform/event.h"

constexpr int MC_THREADS = 4;

extern std::atomic<int> MCcount;    // playouts completed in this search
extern std::atomic<int> MClimit;    // playout limit of this search
extern std::atomic<int> MCfinished; // workers done with this search
// One start event per worker, set by the driver; MCdone is set by the last worker to finish.
extern AutoEvent* MCstart[MC_THREADS];
extern AutoEvent* MCdone;

// Starts the four workers; returns once each waits on its start event.
void MCstartworkers();
