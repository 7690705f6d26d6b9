// Arbitrary bytes as GTP command lines to one session: every line must get one well-formed
// response (or none, for a line without a command), and the engine state must stay a legal
// game. Left out: kelmo-loadbook (it opens files by name; fuzz_hash covers the loader).
// kelmo-solve gets a small node budget, and genmove's solver at most SOLVE_EMPTIES empty
// squares (its budget is millions of positions; fuzz_label and fuzz_exact cover the solver).
// The networks are stand-ins (cheapnets.cpp): the session reads them only as numbers.
#include <cctype>
#include <cstdlib>
#include <string>

#include "board/rules.h"
#include "engine.h"
#include "gtp/gtp.h"

namespace {

constexpr int PLAYOUTS = 4;
constexpr int SOLVE_EMPTIES = 12;
constexpr uint64_t SOLVE_NODES = 20000;

// The command word as the session reads the line: control characters dropped, tabs as
// spaces, nothing from '#' on, a first word of digits taken as the id, any case.
std::string commandname(const std::string& line) {
    std::string word;
    bool id = true;
    for (char c : line) {
        if (c == '#') break;
        const unsigned char u = static_cast<unsigned char>(c);
        if (c == ' ' || c == '\t') {
            if (word.empty()) continue;
            if (!id) break;
            bool digits = true;
            for (char d : word) digits = digits && std::isdigit(static_cast<unsigned char>(d));
            if (!digits) break;
            id = false;
            word.clear();
            continue;
        }
        if (u < 32 || u == 127) continue;
        word += static_cast<char>(std::tolower(u));
    }
    return word;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzengine(PLAYOUTS);
    fuzzreset();
    GtpSession session;
    session.setsolvenodes(SOLVE_NODES);
    const std::string input(reinterpret_cast<const char*>(data), size);
    size_t at = 0;
    bool quit = false;
    while (at <= input.size() && !quit) {
        size_t end = input.find('\n', at);
        if (end == std::string::npos) end = input.size();
        const std::string line = input.substr(at, end - at);
        at = end + 1;
        const std::string name = commandname(line);
        if (name == "kelmo-loadbook") continue;
        const std::string r = session.command(line, quit);
        if (session.solvefrom() > SOLVE_EMPTIES) session.setsolvefrom(SOLVE_EMPTIES);
        if (r.empty()) continue;
        if ((r[0] != '=' && r[0] != '?') || r.size() < 3 ||
            r.compare(r.size() - 2, 2, "\n\n") != 0 || r.find("\n\n") != r.size() - 2)
            std::abort();
    }
    const SearchRoot& at_end = session.position();
    for (Pos p = 0; p < 100; ++p)
        if ((at_end.board[p] == WALL) == isplaying(p)) std::abort();
    if (at_end.turn != BLACK && at_end.turn != WHITE) std::abort();
    return 0;
}
