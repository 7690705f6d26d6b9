#pragma once
// The four search workers of each search (Search, search/search.h): each runs playouts from
// the search's root until the search has its playouts, then the last to finish wakes the
// searching thread. The names here are the default search's counters.
#include <atomic>

#include "search/search.h"

extern std::atomic<int>& MCcount;    // playouts completed in this search
extern std::atomic<int>& MClimit;    // playout limit of this search
extern std::atomic<int>& MCfinished; // workers done with this search
