#pragma once
// The engine started once per test process, on the hand-built weights (what the tests expect
// of the networks): the network tests start the networks alone, the others the search set-up,
// which loads them too.
#include <mutex>
#include <set>

#include "nn/weights.h"

// Points progdir at the hand-built weights and runs start, the first time start is asked for
// in this process; later calls with the same start return at once.
inline void startonce(void (*start)()) {
    static std::mutex m;
    static std::set<void (*)()> started;
    std::lock_guard<std::mutex> g(m);
    if (!started.insert(start).second) return;
    progdir = KELMO_HANDBUILT;
    start();
}

// Both networks and their pool.
inline void loadnetworks() {
    NNinit_6026_cpu();
    NNinit_6201C_cpu();
}
inline void startnets() { startonce(loadnetworks); }
