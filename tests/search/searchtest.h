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

inline void startsearch() {
    static std::once_flag once;
    std::call_once(once, [] {
        progdir =
            KELMO_HANDBUILT; // the hand-built weights: what these tests expect of the networks
        MCinit();
        // The summaries on the status line, as the window shows them.
        setsearchreporter(
            {nullptr, [](const SearchSummary& s) { statusprint("%s", MCsummaryline(s).c_str()); }});
    });
}

// Sets the shared position.
inline void setposition(const Board& b, int k, int mv) {
    board = b;
    turn = k;
    moveno = mv;
}
