// kelmo-gtp: the engine on standard input and output, speaking the Go Text Protocol.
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

} // namespace

// kelmo-gtp [--solve-from N] [--weights DIR]: genmove plays the exact solver's move from N
// empty squares on (0: never; default ENDGAME_FROM); the two weight files are read from DIR
// instead of the program's folder (two networks can then meet through kelmo-games).
// kelmo-gtp --exact [--nodes N]: no protocol; each line of standard input is a position to
// solve exactly (endgame/labels.h), each given up past N positions (0: never; default
// ENDGAME_NODES). Exits 1 when a line was refused.
int main(int argc, char** argv) {
    int solvefrom = ENDGAME_FROM;
    std::string weights;
    bool exact = false;
    unsigned long long nodes = ENDGAME_NODES;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--exact")) {
            exact = true;
        } else if (!std::strcmp(argv[i], "--nodes") && i + 1 < argc && digits(argv[i + 1], 15)) {
            nodes = std::strtoull(argv[++i], nullptr, 10);
        } else if (!std::strcmp(argv[i], "--solve-from") && i + 1 < argc &&
                   digits(argv[i + 1], 2) && std::atoi(argv[i + 1]) <= 60) {
            solvefrom = std::atoi(argv[++i]);
        } else if (!std::strcmp(argv[i], "--weights") && i + 1 < argc && argv[i + 1][0]) {
            weights = argv[++i];
        } else {
            std::fprintf(stderr, "usage: kelmo-gtp [--solve-from N] [--weights DIR]   (N empty "
                                 "squares, 0..60)\n"
                                 "       kelmo-gtp --exact [--nodes N] < positions\n");
            return 2;
        }
    }
    if (exact) return exactlabels(std::cin, std::cout, nodes) ? 1 : 0;
    progdir = weights.empty() ? exedir() : weightsdir(weights);
    seedrand(tickcount());
    MCinit();

    GtpSession gtp;
    gtp.setsolvefrom(solvefrom);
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
