#pragma once
// Shared by the game and command tests: the engine set-up once per process, the log lines
// since a marker, and polling for what another thread does.
#include <mutex>
#include <string>
#include <vector>

#include "nn/weights.h"
#include "platform/tick.h"
#include "report/report.h"
#include "search/driver.h"
#include "testboard.h"

inline void startengine() {
    static std::once_flag once;
    std::call_once(once, [] {
        progdir = exedir();
        MCinit();
        // The summaries on the status line, as the window shows them.
        setsearchreporter(
            {nullptr, [](const SearchSummary& s) { statusprint("%s", MCsummaryline(s).c_str()); }});
    });
}

template <class P> bool eventually(P pred, int ms = 20000) {
    for (int i = 0; i < ms / 10 && !pred(); ++i) sleepms(10);
    return pred();
}
