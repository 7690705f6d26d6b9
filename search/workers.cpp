#include "search/workers.h"

#include <mutex>

#include "platform/thread.h"
#include "search/playout.h"
#include "search/root.h"
#include "search/tree.h"

std::atomic<int> MCcount{0};
std::atomic<int> MClimit{0};
std::atomic<int> MCfinished{0};
AutoEvent* MCstart[MC_THREADS];
AutoEvent* MCdone;

namespace {

int workerno = 0;
AutoEvent* workersready;

void MCworker() {
    int n;
    {
        std::lock_guard<std::mutex> g(MClock);
        n = workerno++;
        MCstart[n] = new AutoEvent;
    }
    workersready->set();
    for (;;) {
        MCstart[n]->wait();
        // The root stays as the driver set it until the last worker is done.
        do {
            Board copy = MCroot.board;
            MCplayout(copy, MCroot.turn, 0, false);
            std::lock_guard<std::mutex> g(MClock);
            ++MCcount;
        } while (MCcount < MClimit);
        std::lock_guard<std::mutex> g(MClock);
        if (++MCfinished == MC_THREADS) MCdone->set();
    }
}

} // namespace

void MCstartworkers() {
    MCdone = new AutoEvent;
    workersready = new AutoEvent;
    for (int i = 0; i < MC_THREADS; ++i) startthread(MCworker);
    for (;;) { // auto-reset signals do not add up: count the workers under the lock
        workersready->wait();
        std::lock_guard<std::mutex> g(MClock);
        if (workerno == MC_THREADS) break;
    }
}
