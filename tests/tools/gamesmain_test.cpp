// kelmo-games as a whole: its exit status, and a Ctrl-C at the terminal while an engine thinks.
#include <gtest/gtest.h>

#include <signal.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "../platform/processes.h"
#include "tools/games.h"
#include "toolstest.h"

namespace {

const std::string FAKE = std::string(KELMO_TEST_DATA) + "/fake-gtp";
const std::string GAMES = KELMO_GAMES_PROGRAM;

// A whole game from the test data as an opening line: played through it, the engines are told
// every move and never asked for one, so even the fake engine finishes the game.
std::string wholegame() {
    std::vector<Pos> moves;
    std::string what, line;
    EXPECT_TRUE(readgametext(readtext(std::string(KELMO_TEST_DATA) + "/games/g0.kif"), moves, what))
        << what;
    for (const Pos p : moves)
        if (p != 0) line += squarename(p) + " ";
    return line + "\n";
}

class GamesProgram : public ScratchDir {};

// A run that cannot do what it was asked says so in its exit status.
TEST_F(GamesProgram, ExitStatusSaysWhetherTheRunDidItsWork) {
    const struct {
        const char* name;
        std::string engine1, out;
        int status;
        const char* says; // on standard error
    } cases[] = {
        {"the game played and written", FAKE + " illegal", "games", 0, ""},
        {"an engine that cannot start", "/nonexistent/engine", "games", 1,
         "engine 1 (/nonexistent/engine) cannot start"},
        {"a record that cannot be written", FAKE + " illegal", "file", 1,
         "kelmo-games: cannot write file/g0.kif"},
    };
    writetext("openings", wholegame());
    writetext("file", "a file where the folder would be\n");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all("games");
        const ProgramRun r =
            runprogram({GAMES, "--engine1", c.engine1, "--engine2", FAKE + " illegal", "--games",
                        "1", "--openings", "openings", "--out", c.out});
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_EQ(exists("games/g0.kif"), c.status == 0);
    }
}

// Ctrl-C at the terminal goes to the program's process group while an engine thinks (here it
// never answers, with the longest time limit): the program stops at once, the game in progress
// counts as unfinished (nobody forfeits it), and every engine process is ended.
TEST_F(GamesProgram, CtrlCStopsTheGameInProgressWithoutAForfeit) {
    // The engine: a wrapper that notes its process group and what it is asked.
    writetext("engine", "#!/bin/sh\necho $$ >> groups\ntee -a asked | " + FAKE + " hang\n");
    std::filesystem::permissions("engine", std::filesystem::perms::owner_all);
    const std::string engine = std::filesystem::absolute("engine").string();
    bool sent = false;
    const ProgramRun r = runprogram({GAMES, "--engine1", engine, "--engine2", engine, "--games",
                                     "2", "--timeout", "100000", "--out", "games"},
                                    [&](pid_t pid) {
                                        if (readtext("asked").find("genmove") == std::string::npos)
                                            return true;
                                        sent = kill(-pid, SIGINT) == 0;
                                        return false;
                                    });
    ASSERT_TRUE(sent) << r.err;
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("0 games played"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(", stopped"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("engine 1: 0.000 s a move over 0 moves, 0 games forfeited"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("engine 2: 0.000 s a move over 0 moves, 0 games forfeited"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.err.find("loses this game"), std::string::npos) << r.err;
    std::istringstream groups(readtext("groups"));
    int n = 0;
    for (pid_t group; groups >> group; ++n) EXPECT_TRUE(groupgone(group)) << group;
    EXPECT_EQ(n, 2);
    EXPECT_FALSE(exists("games/g0.kif"));
}

} // namespace
