// Arbitrary bytes as GTP command lines to one session: every line must get one well-formed
// response (or none, for a line without a command), and the engine state must stay a legal
// game. kelmo-loadbook lines are left out: they open files by name (the hash-file target
// covers the loader).
#include <cstdlib>
#include <string>

#include "board/rules.h"
#include "gtp/gtp.h"
#include "nn/weights.h"
#include "search/driver.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = [] {
        progdir = exedir();
        MCinit();
        MClimitsetting = 3;
        return true;
    }();
    (void)ready;
    resetgame();
    GtpSession session;
    const std::string input(reinterpret_cast<const char*>(data), size);
    size_t at = 0;
    bool quit = false;
    while (at <= input.size() && !quit) {
        size_t end = input.find('\n', at);
        if (end == std::string::npos) end = input.size();
        const std::string line = input.substr(at, end - at);
        at = end + 1;
        if (line.find("loadbook") != std::string::npos) continue;
        const std::string r = session.command(line, quit);
        if (r.empty()) continue;
        if ((r[0] != '=' && r[0] != '?') || r.size() < 3 ||
            r.compare(r.size() - 2, 2, "\n\n") != 0 || r.find("\n\n") != r.size() - 2)
            std::abort();
    }
    for (Pos p = 0; p < 100; ++p)
        if ((board[p] == WALL) == isplaying(p)) std::abort();
    if (turn != BLACK && turn != WHITE) std::abort();
    return 0;
}
