#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <numeric>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "board/rules.h"
#include "endgame/solve.h"
#include "engine.h"
#include "exactscore.h"
#include "gtp/gtp.h"
#include "nn/policy.h"
#include "nn/value.h"
#include "nn/weights.h"
#include "platform/tick.h"
#include "search/driver.h"
#include "search/search.h"
#include "search/tree.h"
#include "testboard.h"
#include "testscale.h"

namespace {

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

// The playing square of a lower case vertex such as "d3": column letter, then row number.
Pos square(const std::string& v) {
    if (v.size() != 2 || v[0] < 'a' || v[0] > 'h' || v[1] < '1' || v[1] > '8') return -1;
    return posof(v[1] - '0', v[0] - 'a' + 1);
}

struct Position {
    Board board;
    int turn;
    int moveno;
    bool operator==(const Position&) const = default;
};

// What showboard draws, read back from its text alone.
struct Drawn {
    int black = 0, white = 0;
    std::string sideline;
};

class Gtp : public ::testing::Test {
  protected:
    void SetUp() override {
        startonce(MCinit);
        MClimitsetting = SANITIZED ? 3 : 40;
        ask("clear_board");
    }

    std::string raw(const std::string& line) {
        bool quit = false;
        std::string r = session.command(line, quit);
        EXPECT_FALSE(quit) << line;
        return r;
    }

    // The text of a success response; a failure or a broken frame fails the test.
    std::string ask(const std::string& line) {
        const std::string r = raw(line);
        EXPECT_EQ(r.rfind("= ", 0), 0u) << line << " -> " << r;
        EXPECT_GE(r.size(), 4u);
        EXPECT_EQ(r.substr(r.size() - 2), "\n\n") << line;
        EXPECT_EQ(r.find("\n\n"), r.size() - 2) << "blank line inside the response to " << line;
        return r.size() >= 4 ? r.substr(2, r.size() - 4) : "";
    }

    Drawn show() {
        const std::vector<std::string> l = lines(ask("showboard"));
        Drawn d;
        EXPECT_EQ(l.size(), 11u);
        if (l.size() != 11) return d;
        EXPECT_EQ(l[0], "");
        EXPECT_EQ(l[1], "  A B C D E F G H");
        for (int row = 1; row <= 8; ++row) {
            const std::string& r = l[row + 1];
            EXPECT_EQ(r.size(), 17u);
            EXPECT_EQ(r[0], '0' + row);
            for (size_t i = 2; i < r.size(); i += 2) {
                d.black += r[i] == 'X';
                d.white += r[i] == 'O';
            }
        }
        d.sideline = l[10];
        return d;
    }

    // The session's position.
    const SearchRoot& at() const { return session.position(); }
    Position now() const { return {at().board, at().turn, at().moveno}; }

    // Black a1, White b1 and nothing else, White to move: White has no move, Black only c1.
    void corneronly(int moveno = 1) {
        Board b;
        b.fill(WALL);
        for (int row = 1; row <= 8; ++row)
            for (int col = 1; col <= 8; ++col) b[posof(row, col)] = EMPTY;
        b[posof(1, 1)] = BLACK;
        b[posof(1, 2)] = WHITE;
        session.setposition(b, WHITE, moveno);
    }

    // A late position of a game of first legal moves, with the given number of empty squares.
    void lateposition(int empties) {
        const FirstMovesGame g = firstmovesgame(empties);
        session.setposition(g.b, g.k, 61 - g.left);
    }

    GtpSession session;
};

TEST_F(Gtp, FramingAndSimpleCommands) {
    struct Case {
        const char* line;
        const char* reply;
    };
    const Case cases[] = {
        {"protocol_version", "= 2\n\n"},
        {"7 name", "=7 Kelmo\n\n"},
        {"  VeRsIoN  ", "= 0.1\n\n"},
        {"\tname\r", "= Kelmo\n\n"},
        {"name # who are you", "= Kelmo\n\n"},
        {"# a comment", ""},
        {"", ""},
        {"  \t ", ""},
        {"known_command genmove", "= true\n\n"},
        {"known_command KELMO-ANALYZE", "= true\n\n"},
        {"known_command frobnicate", "= false\n\n"},
        {"12 frobnicate", "?12 unknown command\n\n"},
        {"42", "?42 unknown command\n\n"},
        {"boardsize 19", "? unacceptable size\n\n"},
        {"3 boardsize 8", "=3 \n\n"},
        {"boardsize eight", "? syntax error\n\n"},
        {"komi 6.5", "= \n\n"},
        {"komi", "? syntax error\n\n"},
        {"known_command", "? syntax error\n\n"},
        {"genmove", "? syntax error\n\n"},
        {"genmove 1", "? syntax error\n\n"},
        {"kelmo-value green", "? syntax error\n\n"},
        {"kelmo-policy", "? syntax error\n\n"},
        {"kelmo-analyze b w", "? syntax error\n\n"},
        {"undo", "? cannot undo\n\n"},
        {"final_score", "= 0\n\n"},
    };
    const Position start = now();
    for (const Case& c : cases) EXPECT_EQ(raw(c.line), c.reply) << c.line;
    EXPECT_TRUE(now() == start);

    bool quit = false;
    EXPECT_EQ(session.command("5 QUIT", quit), "=5 \n\n");
    EXPECT_TRUE(quit);
}

TEST_F(Gtp, ListedCommandsAreKnownAndAnswered) {
    const std::vector<std::string> listed = lines(ask("list_commands"));
    const std::set<std::string> have(listed.begin(), listed.end());
    for (const char* c :
         {"protocol_version", "name", "version", "known_command", "list_commands", "boardsize",
          "clear_board", "komi", "play", "genmove", "undo", "showboard", "final_score", "quit",
          "kelmo-policy", "kelmo-value", "kelmo-analyze", "kelmo-loadbook"})
        EXPECT_TRUE(have.count(c)) << c;
    for (const std::string& c : listed) {
        EXPECT_EQ(ask("known_command " + c), "true");
        bool quit = false;
        EXPECT_EQ(session.command(c, quit).find("unknown command"), std::string::npos) << c;
    }
}

TEST_F(Gtp, PlayKeepsToTheRules) {
    // Each step: the line, the exact reply and, after a move, the square and the score. A
    // refused line must leave the position exactly as it was.
    struct Step {
        const char* line;
        const char* reply;
        Pos square = 0; // 0: refused
        int colour = 0;
        const char* score = nullptr;
    };
    const char* ok = "= \n\n";
    const char* illegal = "? illegal move\n\n";
    const char* syntax = "? syntax error\n\n";
    const Step steps[] = {
        {"play b d3", ok, 31, BLACK, "B+3"},
        {"play w d3", illegal},   // occupied
        {"play w a1", illegal},   // turns nothing
        {"play w pass", illegal}, // White has moves
        {"play w i5", illegal},
        {"play w c0", illegal},
        {"play w c9", illegal},
        {"play w c", syntax},
        {"play w 5c", syntax},
        {"play purple c5", syntax},
        {"play w", syntax},
        {"play w c5 c6", syntax},
        {"play W C5", ok, posof(5, 3), WHITE, "0"},
        {"9 play BLACK c6", "=9 \n\n", posof(6, 3), BLACK, "B+3"},
        {"play white e3", ok, posof(3, 5), WHITE, "W+2"},
    };
    int placed = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.line);
        const Position before = now();
        EXPECT_EQ(raw(s.line), s.reply);
        if (s.square == 0) {
            EXPECT_TRUE(now() == before);
            continue;
        }
        ++placed;
        EXPECT_EQ(at().board[s.square], s.colour);
        EXPECT_EQ(at().turn, 3 - s.colour);
        EXPECT_EQ(at().moveno, 1 + placed);
        EXPECT_EQ(ask("final_score"), s.score);
    }
}

// A session plays on a position of its own: the shared board stays as it was through plays, a
// search, undo and clear_board; a second session, with a search of its own, starts from the
// start position and moves apart from the first.
TEST_F(Gtp, SessionKeepsItsOwnPosition) {
    const Board shared = parseboard({"XO......", "........", "........", "........", "........",
                                     "........", "........", "........"});
    board = shared;
    turn = WHITE;
    moveno = 33;
    ask("play b d3");
    const Position afterd3 = now();
    ASSERT_NE(square(ask("genmove w")), -1);

    ::Search other; // never searches here: playing needs no workers
    GtpSession second(other);
    EXPECT_EQ(second.position().turn, BLACK);
    EXPECT_EQ(second.position().moveno, 1);
    bool quit = false;
    EXPECT_EQ(second.command("play b f5", quit), "= \n\n");
    EXPECT_EQ(second.command("play w d6", quit), "= \n\n");
    EXPECT_EQ(second.position().board[posof(6, 4)], WHITE);
    EXPECT_EQ(at().board[posof(6, 4)], EMPTY);
    EXPECT_EQ(at().turn, BLACK);

    ask("undo");
    EXPECT_TRUE(now() == afterd3);
    ask("clear_board");
    EXPECT_EQ(board, shared);
    EXPECT_EQ(turn.load(), WHITE);
    EXPECT_EQ(moveno.load(), 33);
}

TEST_F(Gtp, ShowboardDrawsThePositionAndTheSideToMove) {
    ask("play b d3");
    ask("play w c5");
    EXPECT_EQ(raw("showboard"), "= \n"
                                "  A B C D E F G H\n"
                                "1 . . . . . . . .\n"
                                "2 . . . . . . . .\n"
                                "3 . . . X . . . .\n"
                                "4 . . . X X . . .\n"
                                "5 . . O O O . . .\n"
                                "6 . . . . . . . .\n"
                                "7 . . . . . . . .\n"
                                "8 . . . . . . . .\n"
                                "Black to move, move 3\n\n");
}

TEST_F(Gtp, PassIsPlayedOnlyWithoutAMove) {
    // Black a1, White b1, nothing else: Black's only move is c1, White has none.
    corneronly(20);
    const Position set = now();

    EXPECT_EQ(raw("play b pass"), "? illegal move\n\n");
    EXPECT_EQ(ask("genmove w"), "pass");
    EXPECT_EQ(at().turn, BLACK);
    EXPECT_EQ(ask("play w pass"), "");
    EXPECT_EQ(ask("genmove b"), "c1");
    EXPECT_EQ(at().moveno, 21);
    EXPECT_EQ(ask("genmove w"), "pass");
    EXPECT_EQ(ask("genmove b"), "pass");
    EXPECT_EQ(ask("final_score"), "B+3");
    EXPECT_EQ(at().moveno, 21);

    for (int i = 0; i < 5; ++i) ask("undo");
    EXPECT_TRUE(now() == set);
    EXPECT_EQ(raw("undo"), "? cannot undo\n\n");
}

// kelmo-solve lists every legal move with its exact score, best first; the position stays.
TEST_F(Gtp, SolveListsEveryMoveWithItsExactScore) {
    lateposition(9);
    const Position set = now();
    const int k = at().turn;
    const Board b = at().board;
    const std::vector<std::string> l = lines(ask(k == BLACK ? "kelmo-solve b" : "kelmo-solve w"));
    EXPECT_TRUE(now() == set);
    int legal = 0;
    for (Pos p = FIRSTSQ; p <= LASTSQ; ++p) legal += canput(b, k, p);
    ASSERT_EQ(static_cast<int>(l.size()), legal);
    int previous = 65;
    for (const std::string& line : l) {
        const Pos p = square(line.substr(0, 2));
        ASSERT_TRUE(canput(b, k, p)) << line;
        const int score = std::atoi(line.c_str() + 3);
        EXPECT_LE(score, previous) << "best first";
        previous = score;
        Board after = b;
        putstone(after, k, p);
        EXPECT_EQ(score, -exactscore(after, macroinv(k))) << line;
    }
}

// kelmo-solve has one node budget for the whole command, not one for each move: given what
// each move's solve visits, a budget of their sum answers, and one that each solve alone fits
// in but all of them together do not is refused. (Below eight empty squares the solver's table
// holds only the root's bounds: once a position has been solved, solving it again visits the
// same positions every time.)
TEST_F(Gtp, SolveHasOneBudgetForTheWholeCommand) {
    lateposition(7);
    const Position set = now();
    const Board b = at().board;
    const int k = at().turn;
    ASSERT_EQ(emptycount(b), 7);
    std::vector<uint64_t> nodes;
    for (Pos p = FIRSTSQ; p <= LASTSQ; ++p) {
        if (!canput(b, k, p)) continue;
        Board after = b;
        putstone(after, k, p);
        endsolve(after, macroinv(k)); // the table now knows the root
        nodes.push_back(endsolve(after, macroinv(k)).nodes);
        ASSERT_EQ(endsolve(after, macroinv(k)).nodes, nodes.back()) << "not the same visits";
    }
    ASSERT_GE(nodes.size(), 2u);
    const uint64_t sum = std::accumulate(nodes.begin(), nodes.end(), uint64_t{0});
    const uint64_t most = *std::max_element(nodes.begin(), nodes.end());
    ASSERT_LT(most, sum - 1);
    const std::string command = k == BLACK ? "kelmo-solve b" : "kelmo-solve w";

    session.setsolvenodes(sum);
    EXPECT_EQ(lines(ask(command)).size(), nodes.size());
    for (uint64_t budget : {sum - 1, most, uint64_t{1}}) {
        session.setsolvenodes(budget);
        EXPECT_EQ(raw(command), "? too many empty squares to solve\n\n") << budget;
    }
    EXPECT_TRUE(now() == set);
}

// With the solver on, genmove plays an exact best move; a position it cannot solve, or a side
// that cannot move, gets an error from kelmo-solve.
TEST_F(Gtp, SolverPlaysAnExactBestMove) {
    lateposition(10);
    const int k = at().turn;
    const int best = exactscore(at().board, k);
    session.setsolvefrom(12);
    const std::string m = ask(k == BLACK ? "genmove b" : "genmove w");
    session.setsolvefrom(0);
    ask("undo");
    Board after = at().board;
    putstone(after, k, square(m));
    EXPECT_EQ(-exactscore(after, macroinv(k)), best) << m;

    EXPECT_EQ(raw("kelmo-solve-from 61"), "? syntax error\n\n");
    EXPECT_EQ(raw("kelmo-solve-from 12"), "= \n\n");
    EXPECT_EQ(session.solvefrom(), 12);
    session.setsolvefrom(0);
    ask("clear_board");
    EXPECT_EQ(raw("kelmo-solve b"), "? too many empty squares to solve\n\n");
    // Black a1, White b1: White has no move; after c1 the game is over.
    corneronly();
    EXPECT_EQ(raw("kelmo-solve w"), "? no legal move\n\n");
    EXPECT_EQ(lines(ask("kelmo-solve b")), std::vector<std::string>{"c1 +64"});
    ask("play b c1");
    EXPECT_EQ(raw("kelmo-solve w"), "? game over\n\n");
}

// Positions of 14-18 empty squares from kelmo-gtp's games against another program, with every
// move's exact score (scripts/game-endings): with the solver on from 18, genmove plays a move of
// the best score in each. Sanitizer builds take the positions of up to 15 empty squares.
TEST_F(Gtp, SolverPlaysAnExactBestMoveInRealGames) {
    std::ifstream in(KELMO_TEST_DATA "/game-endings.obf");
    ASSERT_TRUE(in) << "tests/data/game-endings.obf";
    int tried = 0;
    for (std::string line; std::getline(in, line);) {
        const int empties = static_cast<int>(std::count(line.begin(), line.begin() + 64, '-'));
        if (SANITIZED && empties > 15) continue;
        ask("clear_board");
        std::stringstream game(line.substr(line.find('%') + 1));
        bool black = true;
        for (std::string m; game >> m; black = !black) ask((black ? "play b " : "play w ") + m);
        ASSERT_EQ(emptycount(at().board), empties) << line;
        ASSERT_EQ(at().turn == BLACK ? 'X' : 'O', line[65]) << line;
        // The best moves: those with the first move's score.
        std::set<std::string> best;
        std::stringstream scores(line.substr(66, line.find('%') - 66));
        int top = 99;
        for (std::string item; std::getline(scores, item, ';');) {
            const size_t colon = item.find(':');
            if (colon == std::string::npos) continue;
            const int score = std::atoi(item.c_str() + colon + 1);
            if (top == 99) top = score;
            std::string m = item.substr(item.find_first_not_of(' '), 2);
            m[0] = static_cast<char>(std::tolower(m[0]));
            if (score == top) best.insert(m);
        }
        session.setsolvefrom(18);
        const std::string m = ask(at().turn == BLACK ? "genmove b" : "genmove w");
        session.setsolvefrom(0);
        EXPECT_TRUE(best.count(m)) << m << " in " << line;
        ++tried;
    }
    EXPECT_GE(tried, SANITIZED ? 4 : 20);
}

TEST_F(Gtp, GenmovePlaysALegalMoveAndUndoTakesItBack) {
    const Position start = now();
    ask("play b d3");
    const Position before = now();
    const std::string v = ask("genmove w");
    const Pos p = square(v);
    ASSERT_NE(p, -1) << v;
    EXPECT_TRUE(canput(before.board, WHITE, p)) << v;
    EXPECT_EQ(at().board[p], WHITE);
    EXPECT_EQ(at().turn, BLACK);
    EXPECT_EQ(at().moveno, 3);

    ask("undo");
    EXPECT_TRUE(now() == before);
    ask("undo");
    EXPECT_TRUE(now() == start);
    EXPECT_EQ(raw("undo"), "? cannot undo\n\n");

    ask("play b d3");
    ask("clear_board");
    EXPECT_TRUE(now() == start);
    EXPECT_EQ(raw("undo"), "? cannot undo\n\n");
}

TEST_F(Gtp, EngineAnswerThatIsNotLegalIsRefused) {
    // At the start position the engine's answer is always d3, which White cannot play.
    const Position start = now();
    const std::string r = raw("4 genmove w");
    EXPECT_EQ(r.rfind("?4 ", 0), 0u) << r;
    EXPECT_TRUE(now() == start);
    EXPECT_EQ(raw("undo"), "? cannot undo\n\n");
    EXPECT_EQ(ask("genmove b"), "d3");
    EXPECT_EQ(at().board[31], BLACK);
}

TEST_F(Gtp, AnalysisAnswersWithoutChangingThePosition) {
    ask("play b d3");
    ask("play w c5");
    for (int k : {BLACK, WHITE}) {
        const std::string c = k == BLACK ? "b" : "w";
        SCOPED_TRACE(c);
        const Position before = now();

        int pos[64];
        float prob[64];
        NNpolicy(at().board, k, pos, prob);
        const std::vector<std::string> pl = lines(ask("kelmo-policy " + c));
        ASSERT_EQ(pl.size(), 64u);
        std::set<Pos> seen;
        double sum = 0;
        for (int i = 0; i < 64; ++i) {
            char v[8];
            float x;
            ASSERT_EQ(std::sscanf(pl[i].c_str(), "%7s %g", v, &x), 2) << pl[i];
            EXPECT_EQ(square(v), pos[i]) << pl[i];
            EXPECT_EQ(x, prob[i]) << pl[i]; // printed with every digit a float needs
            seen.insert(square(v));
            sum += x;
        }
        EXPECT_EQ(seen.size(), 64u);
        EXPECT_FALSE(seen.count(-1));
        EXPECT_NEAR(sum, 1.0, 1e-4);

        const float value = std::strtof(ask("kelmo-value " + c).c_str(), nullptr);
        EXPECT_GE(value, 0.0f);
        EXPECT_LE(value, 1.0f);
        EXPECT_EQ(value, NNvalue(at().board, k));

        // One line per legal move of k, then the search's status line.
        const std::vector<std::string> al = lines(ask("kelmo-analyze " + c));
        ASSERT_GE(al.size(), 2u);
        std::set<Pos> listed;
        long counts = 0;
        for (size_t i = 0; i + 1 < al.size(); ++i) {
            char v[8];
            int count;
            float val, prior;
            ASSERT_EQ(std::sscanf(al[i].c_str(), "%7s %d %g %g", v, &count, &val, &prior), 4)
                << al[i];
            EXPECT_TRUE(listed.insert(square(v)).second) << al[i];
            EXPECT_GT(prior, 0.0f);
            counts += count;
        }
        std::set<Pos> legal;
        for (Pos p = FIRSTSQ; p <= LASTSQ; ++p)
            if (isplaying(p) && canput(at().board, k, p)) legal.insert(p);
        EXPECT_EQ(listed, legal);
        EXPECT_GE(counts, MClimitsetting);
        EXPECT_FALSE(al.back().empty());
        EXPECT_TRUE(now() == before);
    }
}

std::string scratchfile(const char* name) {
    static const std::string dir = [] {
        char t[] = "/tmp/kelmo-gtp-XXXXXX";
        return std::string(mkdtemp(t));
    }();
    return dir + "/" + name;
}

void writebytes(const std::string& path, const std::vector<char>& v) {
    std::ofstream(path, std::ios::binary).write(v.data(), static_cast<std::streamsize>(v.size()));
}

// The window's hash load from the command line: a book that answers genmove, and the loader's
// refusals as errors that keep the book.
TEST_F(Gtp, LoadbookLoadsTheBookTheEngineAnswersFrom) {
    // The engine's own key tables and one record: F5 for black at the start position.
    std::vector<char> file(1600 + sizeof(bookrec), 0);
    std::memcpy(file.data(), keyBlack, 800);
    std::memcpy(file.data() + 800, keyWhite, 800);
    bookrec r{};
    Board b;
    startposition(b);
    r.key = MChashkey(b, BLACK);
    r.visits = 10000;
    r.nchildren = 1;
    r.child[0] = {0, 0.5f, 5, 0, posof(5, 6)};
    std::memcpy(file.data() + 1600, &r, sizeof r);
    writebytes(scratchfile("book.hash"), file);
    writebytes(scratchfile("zero.hash"), std::vector<char>(1600, 0));

    EXPECT_EQ(ask("kelmo-loadbook " + scratchfile("book.hash")), "1 positions in the book");
    EXPECT_EQ(ask("genmove b"), "f5");
    EXPECT_EQ(ask("undo"), "");
    struct Case {
        std::string path, reply;
    } cases[] = {
        {scratchfile("zero.hash"), "unusable key tables: an entry is zero or repeated; the book "
                                   "is unchanged; 1 positions in the book"},
        {scratchfile("none.hash"), "file open error; 1 positions in the book"},
        {scratchfile(""), "file open error; 1 positions in the book"},
    };
    for (const Case& c : cases) {
        bool quit = false;
        EXPECT_EQ(session.command("kelmo-loadbook " + c.path, quit), "? " + c.reply + "\n\n");
    }
    EXPECT_EQ(ask("genmove b"), "f5");
    EXPECT_EQ(ask("undo"), "");
    bool quit = false;
    EXPECT_EQ(session.command("kelmo-loadbook", quit), "? syntax error\n\n");
    bookclear();
}

TEST_F(Gtp, EngineGameToTheEndScoresTheDrawnDiscs) {
    if (THREADSANITIZED) GTEST_SKIP() << "a whole engine game";
    int placed = 0, passes = 0;
    for (int i = 0; passes < 2 && i < 200; ++i) {
        const std::string v = ask(i % 2 == 0 ? "genmove b" : "genmove W");
        if (v == "pass") {
            ++passes;
            continue;
        }
        passes = 0;
        ASSERT_NE(square(v), -1) << v;
        ++placed;
    }
    ASSERT_EQ(passes, 2);
    EXPECT_TRUE(gameover(at().board));

    const Drawn d = show();
    EXPECT_EQ(d.black + d.white, 4 + placed);
    EXPECT_NE(d.sideline.find("move " + std::to_string(placed + 1)), std::string::npos)
        << d.sideline;
    const int diff = d.black - d.white;
    char want[8];
    std::snprintf(want, sizeof want, diff > 0 ? "B+%d" : diff < 0 ? "W+%d" : "0", std::abs(diff));
    EXPECT_EQ(ask("final_score"), want);
}

// ---- Time

bool same(const TimeLeft& a, const TimeLeft& b) {
    return a.mainms == b.mainms && a.periodms == b.periodms && a.periodmoves == b.periodmoves;
}

// time_settings and time_left in the protocol's meanings (seconds; stones 0 while main time
// runs); a malformed line is refused and changes nothing; clear_board keeps the settings and
// gives both sides their whole time again.
TEST_F(Gtp, TimeSettingsAndTimeLeft) {
    EXPECT_FALSE(session.timed());
    struct Case {
        const char* line;
        bool timed;
        TimeLeft black, white;
    } const cases[] = {
        {"time_settings 10 0 0", true, {10000, 0, 0}, {10000, 0, 0}},
        {"time_left b 4 0", true, {4000, 0, 0}, {10000, 0, 0}},
        {"time_left WHITE 2.5 0", true, {4000, 0, 0}, {2500, 0, 0}},
        {"clear_board", true, {10000, 0, 0}, {10000, 0, 0}},
        {"time_settings 300 30 5", true, {300000, 30000, 5}, {300000, 30000, 5}},
        {"time_left w 12 3", true, {300000, 30000, 5}, {0, 12000, 3}},
        {"time_left b 100 0", true, {100000, 30000, 5}, {0, 12000, 3}},
        {"time_settings 0 0 0", false, {}, {}},  // no limit: the playout count rules
        {"time_left b 5 0", false, {}, {}},      // and the clock is not kept
        {"time_settings 0 20 0", false, {}, {}}, // the protocol's other way to say no limit
        {"time_settings 0 20 4", true, {0, 20000, 4}, {0, 20000, 4}}, // overtime from the start
        {"time_settings 0.5 0 0", true, {500, 0, 0}, {500, 0, 0}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(raw(c.line), "= \n\n") << c.line;
        EXPECT_EQ(session.timed(), c.timed) << c.line;
        EXPECT_TRUE(same(session.timeleft(BLACK), c.black)) << c.line;
        EXPECT_TRUE(same(session.timeleft(WHITE), c.white)) << c.line;
    }
    ask("time_settings 60 10 2");
    ask("time_left b 7 0");
    const char* const malformed[] = {
        "time_settings",          "time_settings 10 0",
        "time_settings 10 0 0 0", "time_settings -1 0 0",
        "time_settings 10 -5 0",  "time_settings 10 0 x",
        "time_settings 1e3 0 0",  "time_settings . 0 0",
        "time_settings 10 0 2.5", "time_settings 99999999 0 0",
        "time_settings ten 0 0",  "time_left",
        "time_left b 5",          "time_left green 5 0",
        "time_left b five 0",     "time_left b 5 -1",
        "time_left b -5 0",       "time_left b 5 0 0",
        "time_left 5 b 0",
    };
    for (const char* line : malformed) {
        EXPECT_EQ(raw(line), "? syntax error\n\n") << line;
        EXPECT_TRUE(session.timed()) << line;
        EXPECT_TRUE(same(session.timeleft(BLACK), TimeLeft{7000, 10000, 2})) << line;
        EXPECT_TRUE(same(session.timeleft(WHITE), TimeLeft{60000, 10000, 2})) << line;
    }
}

// genmove on the clock: a move takes no more than a safe share of what is left, and the
// session charges it to the mover, in main time as in overtime.
TEST_F(Gtp, GenmoveKeepsToTheTimeLeft) {
    const int main = SANITIZED ? 8000 : 2000;
    const int period = SANITIZED ? 12000 : 3000; // for three moves
    ask("play b d3");
    ask("time_settings 600 " + std::to_string(period / 1000) + " 3");
    ask("time_left w " + std::to_string(main / 1000) + " 0");
    uint32_t t0 = tickcount();
    ask("genmove w");
    int took = static_cast<int>(tickcount() - t0);
    // Main time first, with the first period's share on top: it may run into it.
    EXPECT_LE(took, main / 4 + period / 2);
    TimeLeft left = session.timeleft(WHITE);
    if (left.mainms > 0) {
        EXPECT_NEAR(left.mainms, main - took, 5);
    } else {
        EXPECT_EQ(left.periodmoves, 2);
        EXPECT_NEAR(left.periodms, period - (took - main), 5);
    }
    // Overtime: two moves in what is left of the period.
    const int rest = period / 3;
    ask("time_left b " + std::to_string(rest / 1000) + " 2");
    t0 = tickcount();
    ask("genmove b");
    took = static_cast<int>(tickcount() - t0);
    EXPECT_LE(took, rest / 2 + 300);
    left = session.timeleft(BLACK);
    EXPECT_EQ(left.mainms, 0);
    EXPECT_EQ(left.periodmoves, 1);
    EXPECT_NEAR(left.periodms, rest - took, 5);
    EXPECT_FALSE(outoftime(left));
}

// A whole game at ten seconds a side through the session, the solver on from its usual
// empty squares: it ends with time left on both clocks, each charged for its moves.
TEST_F(Gtp, AGameOnTheClockEndsWithTimeLeft) {
    if (THREADSANITIZED) GTEST_SKIP() << "a whole engine game";
    const int each = SANITIZED ? 60 : 10;
    session.setsolvefrom(ENDGAME_FROM);
    ask("time_settings " + std::to_string(each) + " 0 0");
    int passes = 0;
    for (int i = 0; passes < 2 && i < 200; ++i) {
        const std::string v = ask(i % 2 == 0 ? "genmove b" : "genmove w");
        passes = v == "pass" ? passes + 1 : 0;
    }
    session.setsolvefrom(0);
    ASSERT_EQ(passes, 2);
    EXPECT_TRUE(gameover(at().board));
    for (int k : {BLACK, WHITE}) {
        const TimeLeft left = session.timeleft(k);
        EXPECT_FALSE(outoftime(left)) << k;
        EXPECT_GT(left.mainms, 0) << k;
        EXPECT_LT(left.mainms, each * 1000) << k;
    }
}

// The real program on a pipe: its whole output and its exit code.
struct Piped {
    std::string out;
    int code;
};
// args (if any) go on the command line, and standard error joins the output then; dir (if
// given) is the working folder (where a fatal error leaves its file).
Piped runengine(const std::string& script, const std::string& args = "",
                const std::string& dir = "") {
    std::string cmd = dir.empty() ? "'" : "cd '" + dir + "' && '";
    cmd += exedir();
    cmd += "/kelmo-gtp'";
    if (!args.empty()) cmd += " " + args + " 2>&1";
    cmd += " <<'END'\n";
    cmd += script;
    cmd += "END\n";
    Piped r{"", -1};
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return r;
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) r.out.append(buf, n);
    const int status = pclose(p);
    if (WIFEXITED(status)) r.code = WEXITSTATUS(status);
    return r;
}

TEST(GtpProgram, AnswersOnThePipeAndEndsCleanlyAtEndOfInput) {
    const Piped r = runengine("1 name\n"
                              "# a comment\n"
                              "\n"
                              "2 play b d3\n"
                              "bogus\n"
                              "3 play b d3\n"
                              "4 final_score\n");
    EXPECT_EQ(r.out, "=1 Kelmo\n\n"
                     "=2 \n\n"
                     "? unknown command\n\n"
                     "?3 illegal move\n\n"
                     "=4 B+3\n\n");
    EXPECT_EQ(r.code, 0);
}

// Key tables that would make the search go round for ever are refused, and the engine plays on.
TEST(GtpProgram, ZeroKeyTablesLeaveTheEngineAlive) {
    char t[] = "/tmp/kelmo-gtp-XXXXXX";
    ASSERT_NE(mkdtemp(t), nullptr);
    const std::string path = std::string(t) + "/zero.hash";
    std::ofstream(path, std::ios::binary).write(std::string(1600, '\0').data(), 1600);
    const Piped r = runengine("1 kelmo-loadbook " + path + "\n2 genmove b\n3 name\n");
    std::filesystem::remove_all(t);
    const std::vector<std::string> l = lines(r.out);
    ASSERT_EQ(l.size(), 6u) << r.out;
    EXPECT_TRUE(l[0].starts_with("?1 unusable key tables")) << l[0];
    EXPECT_TRUE(l[2] == "=2 d3" || l[2] == "=2 c4" || l[2] == "=2 f5" || l[2] == "=2 e6") << l[2];
    EXPECT_EQ(l[4], "=3 Kelmo");
    EXPECT_EQ(r.code, 0);
}

// --weights DIR: the networks of that folder answer; a folder without them is the loader's
// fatal error naming the file.
TEST(GtpProgram, WeightsFromAFolder) {
    const Piped trained = runengine("1 kelmo-value b\n");
    const Piped handbuilt =
        runengine("1 kelmo-value b\n", std::string("--weights ") + KELMO_HANDBUILT);
    ASSERT_TRUE(trained.out.starts_with("=1 ")) << trained.out;
    ASSERT_TRUE(handbuilt.out.starts_with("=1 ")) << handbuilt.out;
    EXPECT_NE(trained.out, handbuilt.out);
    EXPECT_EQ(handbuilt.code, 0);
    const std::string dir = scratchfile("");
    const Piped none = runengine("1 name\n", "--weights /nonexistent/folder/", dir);
    EXPECT_EQ(none.code, 1);
    EXPECT_NE(none.out.find("/nonexistent/folder/No6026_0.0001_400.dat open error"),
              std::string::npos)
        << none.out;
    std::filesystem::remove(dir + "Dispbug.txt");
}

TEST(GtpProgram, SearchesAndStopsReadingAtQuit) {
    const Piped r = runengine("1 genmove b\n"
                              "2 quit\n"
                              "3 name\n");
    EXPECT_EQ(r.out, "=1 d3\n\n=2 \n\n");
    EXPECT_EQ(r.code, 0);
}

// --playouts N: the search's count (the summary kelmo-analyze ends with), 500 without it;
// --seconds S: the search's time. Bad values stop the program at once with a message.
TEST(GtpProgram, PlayoutsAndSeconds) {
    const std::string handbuilt = std::string("--weights ") + KELMO_HANDBUILT;
    auto summary = [&](const std::string& args, const char* pattern) {
        const Piped r = runengine("1 play b d3\n2 kelmo-analyze w\n", handbuilt + " " + args);
        EXPECT_EQ(r.code, 0) << args;
        std::smatch m;
        EXPECT_TRUE(std::regex_search(r.out, m, std::regex(pattern))) << args << ": " << r.out;
        return m.size() > 2 ? std::make_pair(std::stoi(m[1]), std::stoi(m[2]))
                            : std::make_pair(-1, -1);
    };
    const char* const summaryline = " po(\\d+) .* (\\d+)ms ";
    const auto seven = summary("--playouts 7", summaryline);
    EXPECT_GE(seven.first, 7);
    EXPECT_LT(seven.first, 7 + MC_THREADS);
    const auto plain = summary("", summaryline);
    EXPECT_GE(plain.first, 500);
    EXPECT_LT(plain.first, 500 + MC_THREADS);
    const auto timed = summary("--playouts 1 --seconds 0.3", summaryline);
    EXPECT_GT(timed.first, MC_THREADS);
    EXPECT_GE(timed.second, 250);

    struct Bad {
        const char* args;
        const char* says;
    } const bad[] = {
        {"--playouts 0", "--playouts"},   {"--playouts -5", "--playouts"},
        {"--playouts abc", "--playouts"}, {"--playouts 99999999", "--playouts"},
        {"--playouts", "--playouts"},     {"--seconds 0", "--seconds"},
        {"--seconds -1", "--seconds"},    {"--seconds 1e3", "--seconds"},
        {"--seconds 5000", "--seconds"},  {"--seconds .", "--seconds"},
        {"--seconds", "--seconds"},       {"--seconds 2s", "--seconds"},
    };
    for (const Bad& b : bad) {
        const Piped r = runengine("1 name\n", b.args);
        EXPECT_EQ(r.code, 2) << b.args;
        EXPECT_EQ(r.out.find("=1"), std::string::npos) << b.args; // refused before any command
        EXPECT_NE(r.out.find(std::string("kelmo-gtp: ") + b.says), std::string::npos)
            << b.args << ": " << r.out;
    }
}

} // namespace
