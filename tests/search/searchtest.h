#pragma once
// Shared by the search tests: the search set-up once per process, and small helpers.
#include <mutex>
#include <string>
#include <vector>

#include "board/rules.h"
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

inline void startsearch() {
    static std::once_flag once;
    std::call_once(once, [] {
        progdir =
            KELMO_HANDBUILT; // the hand-built weights: what these tests expect of the networks
        MCinit();
        setsearchreporter(keepsummary());
    });
}
