#pragma once
// Shared by the search tests: the search set-up once per process, and small helpers.
#include <string>
#include <vector>

#include "board/rules.h"
#include "engine.h"
#include "nn/weights.h"
#include "search/driver.h"
#include "search/playout.h"
#include "search/rollout.h"
#include "search/tree.h"
#include "search/workers.h"
#include "testboard.h"

// The summary of the default search's latest search of playouts, as its reporter keeps it.
inline SearchSummary& lastsummary() {
    static SearchSummary s{};
    return s;
}
inline SearchReporter keepsummary() {
    return {nullptr, [](const SearchSummary& s) { lastsummary() = s; }};
}

// The search set-up, its summaries kept by lastsummary.
inline void searchsetup() {
    MCinit();
    setsearchreporter(keepsummary());
}
inline void startsearch() { startonce(searchsetup); }
