// kelmo-gtp: the engine on standard input and output, speaking the Go Text Protocol.
#include <cstdio>
#include <iostream>
#include <string>

#include "board/random.h"
#include "board/rules.h"
#include "gtp/gtp.h"
#include "nn/weights.h"
#include "platform/tick.h"
#include "search/driver.h"

int main() {
    progdir = exedir();
    seedrand(tickcount());
    resetgame();
    MCinit();

    GtpSession gtp;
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
