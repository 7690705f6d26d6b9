#pragma once
// Shared by the game and command tests: the engine set-up once per process, the log lines
// since a marker, and polling for what another thread does.
#include <mutex>
#include <string>
#include <vector>

#include "nn/weights.h"
#include "platform/tick.h"
#include "search/driver.h"
#include "ui/report.h"

inline void startengine() {
    static std::once_flag once;
    std::call_once(once, [] {
        progdir = exedir();
        MCinit();
    });
}

// The log lines written since the marker line was logged.
inline std::vector<std::string> logsince(const std::string& marker) {
    std::string t = logtext();
    size_t at = t.rfind(marker + "\r\n");
    std::vector<std::string> out;
    if (at == std::string::npos) return out;
    at += marker.size() + 2;
    for (size_t e; (e = t.find("\r\n", at)) != std::string::npos; at = e + 2)
        out.push_back(t.substr(at, e - at));
    return out;
}

template <class P> bool eventually(P pred, int ms = 20000) {
    for (int i = 0; i < ms / 10 && !pred(); ++i) sleepms(10);
    return pred();
}
