// The games program's referee: move names, openings, real games against gtp-rhino, and engines
// that fail in every way an engine can.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <thread>
#include <unistd.h>

#include "../platform/processes.h"
#include "board/rules.h"
#include "tools/gamerecords.h"
#include "tools/games.h"
#include "toolstest.h"

namespace {

// Writing to an engine that has ended must fail the write, not end the test program.
const bool sigpipeignored = (std::signal(SIGPIPE, SIG_IGN), true);

const char* const RHINO = "/usr/games/gtp-rhino";
const std::string FAKE = std::string(KELMO_TEST_DATA) + "/fake-gtp";

// Replays moves from the start by our rules: false at the first illegal one.
bool replays(const std::vector<GameMove>& moves, Board& b) {
    startposition(b);
    int k = BLACK;
    for (const GameMove& m : moves) {
        if (m.pos == 0 ? hasmove(b, k) : !canput(b, k, m.pos)) return false;
        if (m.pos) putstone(b, k, m.pos);
        k = macroinv(k);
    }
    return true;
}

TEST(Games, MoveNamesEitherCase) {
    const struct {
        const char* name;
        Pos pos;
    } cases[] = {{"d3", posof(3, 4)}, {"D3", posof(3, 4)},
                 {"a1", posof(1, 1)}, {"h8", posof(8, 8)},
                 {"pass", 0},         {"PASS", 0},
                 {"i1", -1},          {"a9", -1},
                 {"a0", -1},          {"", -1},
                 {"d33", -1},         {"resign", -1}};
    for (const auto& c : cases) EXPECT_EQ(movefromname(c.name), c.pos) << c.name;
}

TEST(Games, RandomOpeningsAreLegalAndFollowTheSeed) {
    for (uint64_t seed = 1; seed <= 20; ++seed) {
        const std::vector<Pos> a = randomopening(8, seed);
        ASSERT_EQ(a.size(), 8u);
        EXPECT_EQ(a, randomopening(8, seed));
        std::vector<GameMove> moves;
        for (const Pos p : a) moves.push_back({p, true});
        Board b;
        EXPECT_TRUE(replays(moves, b)) << seed;
    }
    EXPECT_NE(randomopening(8, 1), randomopening(8, 2));
}

TEST(Games, OpeningLines) {
    std::vector<Pos> moves;
    std::string what;
    EXPECT_TRUE(parseopening("f5 d6 c3", moves, what));
    EXPECT_EQ(moves, (std::vector<Pos>{posof(5, 6), posof(6, 4), posof(3, 3)}));
    EXPECT_TRUE(parseopening("F5D6C3\r", moves, what));
    EXPECT_EQ(moves.size(), 3u);
    const struct {
        const char* line;
        const char* why;
    } bad[] = {{"f5 f5", "illegal move f5"},
               {"z9", "not a square"},
               {"f5 d", "not a square"},
               {"a1", "illegal move a1 for black"}};
    for (const auto& c : bad) {
        EXPECT_FALSE(parseopening(c.line, moves, what)) << c.line;
        EXPECT_NE(what.find(c.why), std::string::npos) << what;
    }
}

// What may follow a move's number: the notes the games programs write, and nothing else.
TEST(Games, MoveNotes) {
    const struct {
        const char* rest;
        bool ok;
    } cases[] = {
        {"", true},
        {" random", true},
        {" exact", true},
        {" visits 31:12 39:0 51:w 59:l", true},
        {" drawn visits 31:3", true},
        {" visits", true}, // a root without a move to list
        {" randomly", false},
        {" exact 3", false},
        {" visits 31", false},
        {" visits 31:", false},
        {" visits :4", false},
        {" visits 31:x", false},
        {" visits 31:4 ", false},
        {" visits  31:4", false},
        {" drawn 31:4", false},
        {" visits 31:4w", false},
        {"x", false},
    };
    for (const auto& c : cases) EXPECT_EQ(movenote(c.rest), c.ok) << '"' << c.rest << '"';
    // The window's reader takes a self-play record, long lines of counts included.
    std::string counts;
    for (int i = 0; i < 40; ++i) {
        counts += ' ';
        counts += std::to_string(10 + i);
        counts += ':';
        counts += std::to_string(i);
    }
    std::vector<Pos> moves;
    std::string what;
    EXPECT_TRUE(readgametext(
        "51 random\n58 drawn visits" + counts + "\n30 visits 30:w 31:l\n31 exact\n", moves, what))
        << what;
    EXPECT_EQ(moves, (std::vector<Pos>{51, 58, 30, 31}));
    EXPECT_FALSE(readgametext("51 random\n58 seen\n", moves, what));
    EXPECT_NE(what.find("line 2: not a move"), std::string::npos) << what;
}

TEST(Games, AGameAgainstRhinoIsRefereedAndRecorded) {
    if (!std::filesystem::exists(RHINO)) GTEST_SKIP() << "gtp-rhino is not installed";
    GtpEngine black(std::string(RHINO) + " -l 1"), white(std::string(RHINO) + " -l 2");
    std::string what;
    ASSERT_TRUE(black.start(what) && white.start(what)) << what;
    const StopRequest stop;
    for (uint64_t seed = 1; seed <= 3; ++seed) {
        const GameOutcome g = playgame(black, white, randomopening(4, seed), 20000, stop);
        ASSERT_TRUE(g.complete) << g.why;
        EXPECT_EQ(g.forfeit, 0);
        Board b;
        ASSERT_TRUE(replays(g.moves, b));
        EXPECT_TRUE(gameover(b));
        EXPECT_EQ(g.result, finalresult(b));
        EXPECT_GT(g.asked[BLACK] + g.asked[WHITE], 40);

        // The record reads back as the same game, its opening marked.
        char name[] = "/tmp/kelmo-game-XXXXXX";
        const int fd = mkstemp(name);
        ASSERT_GE(fd, 0);
        const std::string text = kiftext(g);
        ASSERT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
        close(fd);
        FILE* f = std::fopen(name, "r");
        KifGame k;
        ASSERT_TRUE(FOreadKif(f, k));
        std::fclose(f);
        std::remove(name);
        EXPECT_EQ(k.nmoves, static_cast<int>(g.moves.size()));
        EXPECT_EQ(k.opening, 4);
        EXPECT_EQ(k.result, g.result);
        std::string policy, value;
        GameRecordCounts counts;
        EXPECT_TRUE(gamerecords(k, 0, 0, policy, value, counts, what)) << what;
    }
}

TEST(Games, AFailingEngineLosesThatGameOnly) {
    if (!std::filesystem::exists(RHINO)) GTEST_SKIP() << "gtp-rhino is not installed";
    const struct {
        const char* mode;
        const char* why;
    } cases[] = {{"illegal", "played a1, which is illegal"},
                 {"crash", "it ended"},
                 {"hang", "no answer in time"},
                 {"garbage", "not a GTP answer"},
                 {"resign", "resigned"}};
    GtpEngine rhino(std::string(RHINO) + " -l 1");
    std::string what;
    ASSERT_TRUE(rhino.start(what)) << what;
    const StopRequest stop;
    for (const auto& c : cases) {
        for (const int fakecolour : {BLACK, WHITE}) {
            GtpEngine fake(FAKE + " " + c.mode);
            ASSERT_TRUE(fake.start(what)) << what;
            GtpEngine& black = fakecolour == BLACK ? fake : rhino;
            GtpEngine& white = fakecolour == BLACK ? rhino : fake;
            const GameOutcome g = playgame(black, white, {}, 1000, stop);
            EXPECT_FALSE(g.complete) << c.mode;
            EXPECT_EQ(g.forfeit, fakecolour) << c.mode;
            EXPECT_NE(g.why.find(c.why), std::string::npos) << c.mode << ": " << g.why;
            // The other engine is unharmed and plays on.
            std::string reply;
            EXPECT_EQ(rhino.ask("name", reply, 5000), GtpEngine::Answer::ok);
        }
    }
}

TEST(Games, AnEngineThatCannotStartSaysWhy) {
    GtpEngine e("/nonexistent/engine -x");
    std::string what;
    EXPECT_FALSE(e.start(what));
    EXPECT_NE(what.find("/nonexistent/engine"), std::string::npos) << what;
    EXPECT_EQ(commandwords(" a  b\tc "), (std::vector<std::string>{"a", "b", "c"}));
}

// A stop ends the game unfinished and forfeited by nobody, raised before it or while an engine
// hangs: then the wait for the answer ends at once, however long the time limit.
TEST(Games, AStoppedGameIsNeitherCompleteNorForfeited) {
    const struct {
        const char* mode;
        int raiseafterms; // 0: before the game
    } cases[] = {{"illegal", 0}, {"hang", 300}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        GtpEngine a(FAKE + " " + c.mode), b(FAKE + " " + c.mode);
        std::string what, reply;
        ASSERT_TRUE(a.start(what) && b.start(what));
        StopRequest stop;
        if (c.raiseafterms == 0) stop.raise();
        std::thread raiser([&] {
            if (c.raiseafterms == 0) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(c.raiseafterms));
            stop.raise();
        });
        const GameOutcome g = playgame(a, b, randomopening(4, 1), 120000, stop);
        raiser.join();
        EXPECT_FALSE(g.complete);
        EXPECT_EQ(g.forfeit, 0) << g.why;
        EXPECT_EQ(a.ask("genmove black", reply, 120000, &stop), GtpEngine::Answer::stopped);
    }
}

// The engine is a wrapper script whose program hangs (the fake engine is itself a shell that
// waits for its sleep): past the time limit, stopping it ends every process it started.
class EngineProcesses : public ScratchDir {};

TEST_F(EngineProcesses, AHungEngineIsEndedWithEverythingItStarted) {
    writetext("engine", "#!/bin/sh\necho $$ > pid\nexec " + FAKE + " hang\n");
    std::filesystem::permissions("engine", std::filesystem::perms::owner_all);
    GtpEngine e(std::filesystem::absolute("engine").string());
    std::string what, reply;
    ASSERT_TRUE(e.start(what)) << what;
    ASSERT_EQ(e.ask("genmove black", reply, 500), GtpEngine::Answer::failed);
    EXPECT_NE(reply.find("no answer in time"), std::string::npos) << reply;
    const pid_t group = std::stoi(readtext("pid"));
    EXPECT_EQ(livemembers(group), 2); // the fake engine and its sleep
    e.stop();
    EXPECT_TRUE(groupgone(group));
}

} // namespace
