// Self-play: the game records with visit counts (read back by the existing readers), the draws
// by visits, games at once in one process, and kelmo-selfplay as a whole.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../engine.h"
#include "../testscale.h"
#include "board/rules.h"
#include "nn/layout.h"
#include "platform/sha256.h"
#include "search/search.h"
#include "tools/gamereplay.h"
#include "tools/games.h"
#include "tools/import.h"
#include "tools/selfplay.h"
#include "toolstest.h"

namespace {

const std::string SELFPLAY = KELMO_SELFPLAY_PROGRAM;

// Small games that end fast: few playouts, the solver from 10 empty squares.
SelfplayOptions smalloptions() {
    SelfplayOptions o;
    o.playouts = SANITIZED ? 8 : 20;
    o.solvefrom = 10;
    o.seed = 5;
    return o;
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

std::set<Pos> legalmoves(const Board& b, int k) {
    std::set<Pos> s;
    for (Pos p = FIRSTSQ; p <= LASTSQ; ++p)
        if (isplaying(p) && canput(b, k, p)) s.insert(p);
    return s;
}

// Checks a self-play record line by line against the rules and the options that made it:
// every position's side to move, its legal moves and how the move was chosen. plies (if given)
// receives the plies checked.
void checkrecord(const std::string& text, const SelfplayOptions& o, int* plies = nullptr) {
    // The existing readers take it whole: the window's referee and the import's reader.
    std::vector<Pos> moves;
    std::string what;
    EXPECT_TRUE(readgametext(text, moves, what)) << what;
    FILE* f = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
    KifGame kif;
    EXPECT_TRUE(FOreadKif(f, kif));
    std::fclose(f);
    EXPECT_TRUE(kif.hasresult);
    EXPECT_EQ(kif.opening, o.plies);

    const std::vector<std::string> l = lines(text);
    EXPECT_GE(l.size(), 2u);
    if (l.size() < 2) return;
    GameReplay r;
    int ply = 0;
    for (; ply + 1 < static_cast<int>(l.size()); ++ply) {
        SCOPED_TRACE("ply " + std::to_string(ply + 1) + ": " + l[ply]);
        EXPECT_FALSE(gameover(r.board()));
        const Board before = r.board();
        const int k = r.turn();
        const std::set<Pos> legal = legalmoves(before, k);
        std::istringstream in(l[ply]);
        int p = -1;
        std::string note;
        in >> p;
        ASSERT_FALSE(in.fail());
        in >> note;
        if (legal.empty()) {
            EXPECT_EQ(l[ply], "0"); // a pass stands alone
        } else if (ply < o.plies) {
            EXPECT_EQ(note, "random");
        } else if (emptycount(before) <= o.solvefrom) {
            EXPECT_EQ(note, "exact");
            EXPECT_EQ(l[ply], std::to_string(p) + " exact");
        } else {
            const bool drawn = note == "drawn";
            EXPECT_EQ(drawn, ply < o.tempplies);
            if (drawn) in >> note;
            EXPECT_EQ(note, "visits");
            // Every legal move once, with a count or a proof mark; open counts within the
            // playouts completed: the limit, and one more at most for each other worker that
            // was inside a playout when the limit was reached.
            std::map<Pos, std::string> counts;
            long sum = 0;
            int most = -1;
            for (std::string item; in >> item;) {
                const size_t colon = item.find(':');
                ASSERT_NE(colon, std::string::npos) << item;
                const Pos q = std::stoi(item.substr(0, colon));
                const std::string c = item.substr(colon + 1);
                EXPECT_TRUE(counts.emplace(q, c).second) << "twice: " << q;
                if (c != "w" && c != "l") {
                    sum += std::stoi(c);
                    most = std::max(most, std::stoi(c));
                }
            }
            std::set<Pos> listed;
            for (const auto& [q, c] : counts) listed.insert(q);
            EXPECT_EQ(listed, legal);
            EXPECT_LE(sum, o.playouts + MC_THREADS - 1);
            ASSERT_TRUE(counts.count(p));
            const std::string& mine = counts[p];
            bool won = false;
            for (const auto& [q, c] : counts) won |= c == "w";
            if (won) {
                EXPECT_EQ(mine, "w"); // a proven win is always played
            } else if (drawn) {
                EXPECT_NE(mine, "l");
                EXPECT_GT(std::stoi(mine), 0); // drawn in proportion: never a move without visits
            } else if (mine != "l") {
                EXPECT_EQ(std::stoi(mine), most); // the search's choice: the most visited
            }
        }
        EXPECT_TRUE(r.play(p));
        EXPECT_FALSE(r.passedfirst());
    }
    EXPECT_TRUE(gameover(r.board()));
    EXPECT_EQ(l.back(), resultline(finalresult(r.board())).substr(0, l.back().size()));
    EXPECT_EQ(kif.result, finalresult(r.board()));
    if (plies) *plies = ply;
}

class Selfplay : public ::testing::Test {
  protected:
    void SetUp() override { startnets(); }
};

TEST_F(Selfplay, AGameIsLegalAndEachLineSaysHowItsMoveWasChosen) {
    ::Search search;
    search.start();
    const SelfplayOptions o = smalloptions();
    const SelfplayGame g = selfplaygame(search, o, 3);
    ASSERT_TRUE(g.complete);
    const std::string text = selfplaykif(g);
    int plies = 0;
    checkrecord(text, o, &plies);
    EXPECT_EQ(plies, static_cast<int>(g.plies.size())) << text;
    // Without an opening the search makes the first move too: its root holds only the fixed
    // first move, and the record still names every legal move.
    SelfplayOptions none = o;
    none.plies = 0;
    none.tempplies = 2;
    const SelfplayGame first = selfplaygame(search, none, 4);
    ASSERT_TRUE(first.complete);
    checkrecord(selfplaykif(first), none);
}

// Game n's opening follows from the seed and n alone, whichever search plays it.
TEST_F(Selfplay, TheOpeningFollowsTheSeedAndTheGameNumber) {
    ::Search a, b;
    a.start();
    b.start();
    SelfplayOptions o = smalloptions();
    o.plies = 6;
    auto opening = [&](::Search& s, long n, uint64_t seed) {
        o.seed = seed;
        const SelfplayGame g = selfplaygame(s, o, n);
        EXPECT_TRUE(g.complete);
        std::vector<Pos> v;
        for (int i = 0; i < 6; ++i) {
            EXPECT_EQ(g.plies[i].kind, PlyKind::random);
            v.push_back(g.plies[i].pos);
        }
        return v;
    };
    const std::vector<Pos> seven = opening(a, 7, 1);
    EXPECT_EQ(opening(b, 7, 1), seven);
    EXPECT_NE(opening(a, 8, 1), seven);
    EXPECT_NE(opening(a, 7, 2), seven);
}

TEST_F(Selfplay, TwoGamesAtOnceInOneProcessBothFinish) {
    if (THREADSANITIZED) GTEST_SKIP() << "whole engine games";
    const SelfplayOptions o = smalloptions();
    std::string text[2];
    std::thread t[2];
    for (int i = 0; i < 2; ++i)
        t[i] = std::thread([&, i] {
            ::Search s; // its own tree and workers; the networks are shared
            s.start();
            const SelfplayGame g = selfplaygame(s, o, 20 + i);
            if (g.complete) text[i] = selfplaykif(g);
        });
    for (std::thread& th : t) th.join();
    for (const std::string& s : text) {
        ASSERT_FALSE(s.empty());
        checkrecord(s, o);
    }
}

TEST_F(Selfplay, AGameStopsBetweenMovesWhenAsked) {
    ::Search s;
    s.start();
    StopRequest stop;
    stop.raise();
    const SelfplayGame g = selfplaygame(s, smalloptions(), 0, &stop);
    EXPECT_FALSE(g.complete);
    EXPECT_TRUE(g.plies.empty());
}

// A root as a search leaves it, by hand: the moves in prior order with counts and proofs.
struct HandRoot {
    MCchild children[4];
    MCnode node{};
    HandRoot(std::initializer_list<std::pair<Pos, int>> moves, Pos won = 0, Pos lost = 0) {
        int n = 0;
        for (const auto& [p, count] : moves) {
            children[n] = MCchild{0.0, 0.5f, count, p, 0.0f, 0};
            if (p == won || p == lost) {
                children[n].count = PROVEN_COUNT;
                children[n].value = p == won ? PROVEN_WIN : PROVEN_LOSS;
            }
            ++n;
        }
        node.nchildren = n;
        node.children = children;
    }
};

TEST(SelfplayVisits, NoteNamesEveryLegalMoveInTheRootsOrder) {
    Board b;
    startposition(b); // black: d3 (31), c4 (39), f5 (51), e6 (59)
    const struct {
        const char* name;
        HandRoot root;
        const char* note;
    } cases[] = {
        {"counts", HandRoot({{51, 7}, {31, 0}, {59, 2}, {39, 11}}), " 51:7 31:0 59:2 39:11"},
        {"proofs", HandRoot({{59, 3}, {31, 0}, {51, 0}, {39, 1}}, 31, 51), " 59:3 31:w 51:l 39:1"},
        {"the fixed first move", HandRoot({{31, 20}}), " 31:20 39:0 51:0 59:0"},
    };
    for (const auto& c : cases) EXPECT_EQ(visitsnote(c.root.node, b, BLACK), c.note) << c.name;
}

TEST(SelfplayVisits, DrawsFollowTheOpenCounts) {
    std::mt19937_64 rng(1);
    const HandRoot won({{51, 7}, {31, 40}, {59, 2}}, 59);
    for (int i = 0; i < 20; ++i) EXPECT_EQ(drawbyvisits(won.node, rng), 59);
    const HandRoot none({{51, 0}, {31, 0}}, 0, 31);
    EXPECT_EQ(drawbyvisits(none.node, rng), 0);
    // Counts 0, 30 and 10 (and a proven loss): three draws in four go to the 30.
    const HandRoot open({{51, 0}, {31, 30}, {59, 10}, {39, 99}}, 0, 39);
    std::map<Pos, int> seen;
    for (int i = 0; i < 4000; ++i) ++seen[drawbyvisits(open.node, rng)];
    EXPECT_EQ(seen.size(), 2u);
    EXPECT_NEAR(seen[31], 3000, 150);
    EXPECT_NEAR(seen[59], 1000, 150);
}

class SelfplayProgram : public ScratchDir {};

std::vector<std::string> recordnames() {
    std::vector<std::string> v;
    if (!exists("games")) return v;
    for (const auto& e : std::filesystem::directory_iterator("games"))
        v.push_back(e.path().filename());
    std::sort(v.begin(), v.end());
    return v;
}

// The range's games are played, two at once, each record whole; run again over the same range
// the program plays nothing and leaves them as they were.
TEST_F(SelfplayProgram, PlaysTheRangeOnceAndNothingTheSecondTime) {
    if (THREADSANITIZED) GTEST_SKIP() << "whole engine games";
    const SelfplayOptions o = smalloptions();
    const std::vector<std::string> args = {SELFPLAY,
                                           "--out",
                                           "games",
                                           "--first",
                                           "3",
                                           "--games",
                                           "2",
                                           "--playouts",
                                           std::to_string(o.playouts),
                                           "--solve-from",
                                           "10",
                                           "--seed",
                                           "5",
                                           "--parallel",
                                           "2",
                                           "--eval-threads",
                                           "1",
                                           "--weights",
                                           KELMO_HANDBUILT};
    const ProgramRun r = runprogram(args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("2 games played"), std::string::npos) << r.out;
    EXPECT_EQ(recordnames(), (std::vector<std::string>{"g3.kif", "g4.kif"}));
    const std::string g3 = readtext("games/g3.kif"), g4 = readtext("games/g4.kif");
    checkrecord(g3, o);
    checkrecord(g4, o);

    const ProgramRun again = runprogram(args);
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_NE(again.out.find("0 games played"), std::string::npos) << again.out;
    EXPECT_NE(again.out.find("(2 already there)"), std::string::npos) << again.out;
    EXPECT_EQ(readtext("games/g3.kif"), g3);
    EXPECT_EQ(readtext("games/g4.kif"), g4);
    EXPECT_EQ(recordnames().size(), 2u); // no temporary file left behind
}

TEST_F(SelfplayProgram, UsageErrorsExitTwo) {
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"--out", "games", "--first", "0"},
        {"--first", "0", "--games", "1"},
        {"--out", "games", "--first", "0", "--games", "0"},
        {"--out", "games", "--first", "-1", "--games", "1"},
        {"--out", "games", "--first", "0", "--games", "1", "--parallel", "0"},
        {"--out", "games", "--first", "0", "--games", "1", "--eval-threads", "0"},
        {"--out", "games", "--first", "0", "--games", "1", "--eval-threads", "9"},
        {"--out", "games", "--first", "0", "--games", "1", "--solve-from", "61"},
        {"--out", "games", "--first", "0", "--games", "1", "--playouts"},
        {"--out", "games", "--first", "0", "--games", "1", "--bogus", "1"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> argv = {SELFPLAY};
        argv.insert(argv.end(), c.begin(), c.end());
        const ProgramRun r = runprogram(argv);
        EXPECT_EQ(r.status, 2) << ::testing::PrintToString(c);
        EXPECT_NE(r.err.find("usage: kelmo-selfplay"), std::string::npos) << r.err;
        EXPECT_FALSE(exists("games"));
    }
}

// --version names the build and the exact bytes of the weight files it would load.
TEST_F(SelfplayProgram, VersionNamesTheBuildAndTheWeights) {
    // "kelmo-selfplay <40 hex digits, maybe -dirty, or unknown> weights <64 hex digits>\n"; the
    // weights' hash, or "" when the line is not of that form.
    auto hashof = [](const std::string& out) -> std::string {
        auto hex = [](const std::string& s) {
            return !s.empty() && s.find_first_not_of("0123456789abcdef") == std::string::npos;
        };
        std::istringstream in(out);
        std::string prog, build, word, hash, rest;
        if (!(in >> prog >> build >> word >> hash) || (in >> rest) || out.back() != '\n' ||
            prog != "kelmo-selfplay" || word != "weights" || hash.size() != 64 || !hex(hash))
            return "";
        const std::string commit =
            build.substr(0, build.size() - (build.ends_with("-dirty") ? 6 : 0));
        if (build != "unknown" && !(commit.size() == 40 && hex(commit))) return "";
        return hash;
    };
    auto version = [&](const std::string& dir) {
        const ProgramRun r = runprogram({SELFPLAY, "--version", "--weights", dir});
        EXPECT_EQ(r.status, 0) << r.err;
        const std::string hash = hashof(r.out);
        EXPECT_FALSE(hash.empty()) << r.out;
        return hash;
    };
    std::filesystem::create_directory("w");
    for (const char* name : {POLICY_FILE, VALUE_FILE})
        std::filesystem::copy_file(std::string(KELMO_HANDBUILT) + name, std::string("w") + name);
    const std::string handbuilt = version("w");
    Sha256 h;
    for (const char* name : {POLICY_FILE, VALUE_FILE}) {
        const std::vector<char> bytes = readbytes(std::string("w") + name);
        h.update(bytes.data(), bytes.size());
    }
    EXPECT_EQ(handbuilt, h.hex());
    EXPECT_EQ(version(std::string(KELMO_HANDBUILT) + "/"), handbuilt);
    // One weight changed, in either file, is another hash.
    std::string changed[2];
    for (int i = 0; i < 2; ++i) {
        const std::string path = std::string("w") + (i == 0 ? POLICY_FILE : VALUE_FILE);
        std::vector<char> bytes = readbytes(path);
        bytes[1000] ^= 1;
        writetext(path, std::string(bytes.begin(), bytes.end()));
        changed[i] = version("w");
        bytes[1000] ^= 1;
        writetext(path, std::string(bytes.begin(), bytes.end()));
    }
    EXPECT_NE(changed[0], handbuilt);
    EXPECT_NE(changed[1], handbuilt);
    EXPECT_NE(changed[0], changed[1]);
    EXPECT_EQ(version("w"), handbuilt);
}

// A folder without the weight files: the loader's fatal error names the file, and nothing is
// played.
TEST_F(SelfplayProgram, MissingWeightsAreTheLoadersFatalError) {
    std::filesystem::create_directory("empty");
    const ProgramRun r = runprogram(
        {SELFPLAY, "--out", "games", "--first", "0", "--games", "1", "--weights", "empty"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(std::string("empty") + POLICY_FILE + " open error"), std::string::npos)
        << r.err;
    const ProgramRun v = runprogram({SELFPLAY, "--version", "--weights", "empty"});
    EXPECT_EQ(v.status, 1);
    EXPECT_NE(v.err.find(std::string("empty") + POLICY_FILE), std::string::npos) << v.err;
    EXPECT_FALSE(exists("games/g0.kif"));
}

} // namespace
