// kelmo-gtp: the engine on standard input and output, speaking the Go Text Protocol.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

#include "board/random.h"
#include "board/rules.h"
#include "endgame/labels.h"
#include "endgame/solve.h"
#include "gtp/gtp.h"
#include "nn/weights.h"
#include "platform/tick.h"
#include "search/driver.h"

namespace {

bool digits(const char* s, size_t most) {
    const size_t n = std::strlen(s);
    return n >= 1 && n <= most && std::strspn(s, "0123456789") == n;
}

constexpr int MOST_PLAYOUTS = 10000000;
constexpr double MOST_SECONDS = 3600;

// --playouts N: a whole number from 1 to MOST_PLAYOUTS.
bool playoutsof(const char* s, int& n) {
    if (!digits(s, 8)) return false;
    n = std::atoi(s);
    return n >= 1 && n <= MOST_PLAYOUTS;
}

// --seconds S: a decimal number above 0 and at most MOST_SECONDS ("2", "0.5"; no sign, no
// exponent), in whole milliseconds (at least 1).
bool secondsof(const char* s, int& ms) {
    const std::string t = s;
    const size_t dot = t.find('.');
    const std::string whole = t.substr(0, dot);
    const std::string part = dot == std::string::npos ? "" : t.substr(dot + 1);
    auto digitsonly = [](const std::string& d) {
        return d.find_first_not_of("0123456789") == std::string::npos;
    };
    if ((whole.empty() && part.empty()) || !digitsonly(whole) || !digitsonly(part) ||
        whole.size() > 6 || part.size() > 6)
        return false;
    const double x = std::strtod(s, nullptr);
    if (!(x > 0) || x > MOST_SECONDS) return false;
    ms = std::max(1, static_cast<int>(x * 1000.0));
    return true;
}

} // namespace

// kelmo-gtp [--solve-from N] [--weights DIR] [--playouts N] [--seconds S]: genmove plays the
// exact solver's move from N empty squares on (0: never; default ENDGAME_FROM); the two weight
// files are read from DIR instead of the program's folder (two networks can then meet through
// kelmo-games); the search makes N playouts a move (default 500), or searches S seconds (a
// decimal) a move. With time_settings the clock rules over both.
// kelmo-gtp --exact [--nodes N]: no protocol; each line of standard input is a position to
// solve exactly (endgame/labels.h), each given up past N positions (0: never; default
// ENDGAME_NODES). Exits 1 when a line was refused.
int main(int argc, char** argv) {
    int solvefrom = ENDGAME_FROM;
    std::string weights;
    bool exact = false;
    unsigned long long nodes = ENDGAME_NODES;
    int playouts = 500;
    int movetime = 0;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--playouts") || !std::strcmp(argv[i], "--seconds")) {
            const bool count = argv[i][2] == 'p';
            const char* value = i + 1 < argc ? argv[++i] : "";
            if (count ? !playoutsof(value, playouts) : !secondsof(value, movetime)) {
                if (count)
                    std::fprintf(stderr,
                                 "kelmo-gtp: --playouts takes a whole number of playouts from 1 "
                                 "to %d, not \"%s\"\n",
                                 MOST_PLAYOUTS, value);
                else
                    std::fprintf(stderr,
                                 "kelmo-gtp: --seconds takes a number of seconds above 0 and at "
                                 "most %g (such as 2 or 0.5), not \"%s\"\n",
                                 MOST_SECONDS, value);
                return 2;
            }
        } else if (!std::strcmp(argv[i], "--exact")) {
            exact = true;
        } else if (!std::strcmp(argv[i], "--nodes") && i + 1 < argc && digits(argv[i + 1], 15)) {
            nodes = std::strtoull(argv[++i], nullptr, 10);
        } else if (!std::strcmp(argv[i], "--solve-from") && i + 1 < argc &&
                   digits(argv[i + 1], 2) && std::atoi(argv[i + 1]) <= 60) {
            solvefrom = std::atoi(argv[++i]);
        } else if (!std::strcmp(argv[i], "--weights") && i + 1 < argc && argv[i + 1][0]) {
            weights = argv[++i];
        } else {
            std::fprintf(stderr, "usage: kelmo-gtp [--solve-from N] [--weights DIR] [--playouts N] "
                                 "[--seconds S]   (N empty squares, 0..60)\n"
                                 "       kelmo-gtp --exact [--nodes N] < positions\n");
            return 2;
        }
    }
    if (exact) return exactlabels(std::cin, std::cout, nodes) ? 1 : 0;
    progdir = weights.empty() ? exedir() : weightsdir(weights);
    seedrand(tickcount());
    MCinit();
    MClimitsetting = playouts;

    GtpSession gtp;
    gtp.setsolvefrom(solvefrom);
    gtp.setmovetime(movetime);
    std::string line;
    bool quit = false;
    while (!quit && std::getline(std::cin, line)) {
        const std::string reply = gtp.command(line, quit);
        if (reply.empty()) continue;
        std::fputs(reply.c_str(), stdout);
        std::fflush(stdout);
    }
    return 0;
}
