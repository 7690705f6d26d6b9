// kelmo-gtp: the engine on standard input and output, speaking the Go Text Protocol.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

#include "board/random.h"
#include "board/rules.h"
#include "endgame/solve.h"
#include "gtp/gtp.h"
#include "nn/weights.h"
#include "platform/tick.h"
#include "search/driver.h"

// kelmo-gtp [--solve-from N]: genmove plays the exact solver's move from N empty squares on
// (0: never; default ENDGAME_FROM).
int main(int argc, char** argv) {
    int solvefrom = ENDGAME_FROM;
    for (int i = 1; i < argc; ++i) {
        const bool ok = !std::strcmp(argv[i], "--solve-from") && i + 1 < argc &&
                        std::strspn(argv[i + 1], "0123456789") == std::strlen(argv[i + 1]) &&
                        std::strlen(argv[i + 1]) >= 1 && std::strlen(argv[i + 1]) <= 2 &&
                        std::atoi(argv[i + 1]) <= 60;
        if (!ok) {
            std::fprintf(stderr, "usage: kelmo-gtp [--solve-from N]   (N empty squares, 0..60)\n");
            return 2;
        }
        solvefrom = std::atoi(argv[++i]);
    }
    progdir = exedir();
    seedrand(tickcount());
    resetgame();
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
