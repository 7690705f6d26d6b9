#include <gtest/gtest.h>

#include <algorithm>

#include <cstdio>
#include <functional>

#include "../testboard.h"
#include "nn/input.h"
#include "tools/import.h"
#include "toolstest.h"

namespace {

using Import = ScratchDir;

// The eight symmetries written out as images of (row, col), independent of FOsymmetry.
const std::function<std::pair<int, int>(int, int)> IMAGE[8] = {
    [](int r, int c) { return std::pair(r, c); },
    [](int r, int c) { return std::pair(c, r); },
    [](int r, int c) { return std::pair(9 - c, 9 - r); },
    [](int r, int c) { return std::pair(9 - r, 9 - c); },
    [](int r, int c) { return std::pair(r, 9 - c); },
    [](int r, int c) { return std::pair(c, 9 - r); },
    [](int r, int c) { return std::pair(9 - c, r); },
    [](int r, int c) { return std::pair(9 - r, c); },
};

Pos image(int s, Pos p) {
    auto [r, c] = IMAGE[s](p / 9, p % 9);
    return posof(r, c);
}

// Imports one game file into "out.dat" and reads the records back.
ReadBack importgame(const std::string& text) {
    writetext("g.kif", text);
    fo.outheader = {FO_MAGIC, 6026, 6, 0};
    FOnet_type = 6201;
    EXPECT_TRUE(FOcreate("out.dat"));
    logprint("--- game");
    FOfromKif("g.kif");
    FOcloseout();
    return readrecords("out.dat");
}

std::vector<int> heads(const ReadBack& r, size_t from, size_t count) {
    std::vector<int> h;
    for (size_t i = from; i < from + count && i < r.records.size(); ++i)
        h.push_back(headword(r.records[i], 0));
    return h;
}

TEST_F(Import, SymmetriesMapTheMove) {
    ReadBack r = importgame("31\nR10\n");
    ASSERT_EQ(r.records.size(), 8u);
    EXPECT_EQ(heads(r, 0, 8), (std::vector<int>{19, 26, 37, 44, 20, 29, 34, 43}));

    // 21 played by black before move 5, black winning: the last eight records.
    r = importgame("31\n30\n29\n22\n21\nR5\n");
    ASSERT_EQ(r.records.size(), 24u);
    EXPECT_EQ(heads(r, 16, 8), (std::vector<int>{10, 17, 46, 53, 13, 22, 41, 50}));
    for (int s = 0; s < 8; ++s) EXPECT_EQ(FOsymmetry(s, 21), image(s, 21)) << s;
}

// Every record of whole games: the planes are NNinput of the transformed position before the
// move, seen from the winner, head words 1 and 2 are 0, and the recorded move is legal there.
TEST_F(Import, RecordsAreTheTransformedPositions) {
    for (unsigned seed : {1u, 2u, 3u}) {
        const std::vector<int> moves = randomgame(seed, 20, false);
        ASSERT_FALSE(moves.empty());
        for (const char* result : {"R+5\n", "R-3\n"}) {
            SCOPED_TRACE(std::string(result) + " seed " + std::to_string(seed));
            const int winner = result[1] == '+' ? BLACK : WHITE;
            const ReadBack r = importgame(gametext(moves, result));
            EXPECT_EQ(r.records.size(), winner == BLACK ? 48u : 40u);
            Board b;
            startposition(b);
            int k = BLACK;
            size_t at = 0;
            for (int i = 0; i < 11; ++i) {
                if (k == winner) {
                    for (int s = 0; s < 8; ++s, ++at) {
                        ASSERT_LT(at, r.records.size());
                        const std::string& rec = r.records[at];
                        Board work;
                        work.fill(WALL);
                        for (Pos q = FIRSTSQ; q <= LASTSQ; ++q)
                            if (isplaying(q)) work[image(s, q)] = b[q];
                        uint8_t planes[6 * 64];
                        NNinput(work, k, planes);
                        EXPECT_EQ(std::memcmp(rec.data() + 12, planes, sizeof planes), 0)
                            << i << " " << s;
                        EXPECT_EQ(headword(rec, 0), sqof(image(s, moves[i])));
                        EXPECT_EQ(headword(rec, 1), 0);
                        EXPECT_EQ(headword(rec, 2), 0);
                        EXPECT_EQ(static_cast<uint8_t>(rec[12 + 3 * 64 + headword(rec, 0)]), 255);
                    }
                }
                putstone(b, k, moves[i]);
                k = macroinv(k);
            }
            EXPECT_EQ(at, r.records.size());
        }
        EXPECT_TRUE(importgame(gametext(moves, "R0\n")).records.empty());
    }
}

// How a game file reads: moves, the result, and where it is a format error.
TEST(KifReader, Lines) {
    struct Case {
        const char* name;
        std::string text;
        bool ok;
        std::vector<int> moves;
        int result;
        bool hasresult = true;
    };
    const std::string longline = "3" + std::string(1500, 'x') + "\n";
    const std::vector<Case> cases = {
        {"result with plus", "31\nR+5\n", true, {31}, 5},
        {"result", "31\nR5\n", true, {31}, 5},
        {"negative result", "31\nR-3\n", true, {31}, -3},
        {"bare R", "31\nR\n", true, {31}, 0},
        {"R0", "31\nR0\n", true, {31}, 0},
        {"no result line", "31\n30\n", true, {31, 30}, 0, false},
        {"text after the number", "35 abc\nR1\n", true, {35}, 1},
        {"reading stops at the result", "31\nR2\n garbage\n", true, {31}, 2},
        {"a pass", "0\n32\nR-1\n", true, {0, 32}, -1},
        {"huge number", "99999999999\n", true, {2147483647}, 0, false},
        {"leading blank", " 31\nR1\n", false, {}, 0},
        {"minus sign", "-31\nR1\n", false, {}, 0},
        {"empty line", "31\n\nR1\n", false, {}, 0},
        {"other letter", "31\nr1\n", false, {}, 0},
        {"binary", std::string("3\0\x01\xff\n\x7f", 6), false, {}, 0},
        {"a long line is read in pieces", longline, false, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FILE* f = fmemopen(const_cast<char*>(c.text.data()), c.text.size(), "r");
        ASSERT_NE(f, nullptr);
        KifGame g;
        EXPECT_EQ(FOreadKif(f, g), c.ok);
        std::fclose(f);
        if (!c.ok) continue;
        EXPECT_EQ(std::vector<int>(g.moves, g.moves + g.nmoves), c.moves);
        EXPECT_EQ(g.result, c.result);
        EXPECT_EQ(g.hasresult, c.hasresult);
    }
    // Only the first hundred moves are kept; the result is still read.
    std::string many;
    for (int i = 0; i < 150; ++i) many += std::to_string(10 + i % 70) + "\n";
    many += "R7\n";
    FILE* f = fmemopen(many.data(), many.size(), "r");
    KifGame g;
    EXPECT_TRUE(FOreadKif(f, g));
    std::fclose(f);
    EXPECT_EQ(g.nmoves, 100);
    EXPECT_EQ(g.moves[99], 10 + 99 % 70);
    EXPECT_EQ(g.result, 7);
}

// Each faulty game: its log line and the records it still leaves.
TEST_F(Import, FaultyGames) {
    const std::vector<int> game = randomgame(7, 20, false);
    std::vector<int> twelfth(game.begin(), game.begin() + 11);
    twelfth.push_back(game[0]); // occupied: illegal, but after the eleventh disc
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::string> log;
        size_t records;
    };
    const std::vector<Case> cases = {
        {"format error", "31\n 30\nR5\n", {"format error g.kif"}, 0},
        {"out of range after a good move", "31\n81\nR5\n", {"*** pos out of range 81"}, 8},
        {"out of range below 10", "5\nR5\n", {"*** pos out of range 5"}, 0},
        {"an illegal move", "31\n31\nR-1\n", {"打てない pos=31 g.kif"}, 0},
        {"a wall cell", "31\n36\nR-1\n", {"打てない pos=36 g.kif"}, 0},
        {"illegal without a result", "31\n31\n", {"打てない pos=31 g.kif"}, 0},
        {"pass, then white wins", "0\n32\nR-5\n", {}, 8},
        {"illegal twelfth move is not tested", gametext(twelfth, "R1\n"), {}, 48},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ReadBack r = importgame(c.text);
        EXPECT_EQ(logsince("--- game"), c.log);
        EXPECT_EQ(r.records.size(), c.records);
    }
    EXPECT_EQ(headword(importgame("0\n32\nR-5\n").records[0], 0), sqof(32));

    logprint("--- game");
    FOfromKif("missing.kif");
    EXPECT_EQ(logsince("--- game"), (std::vector<std::string>{"*** open error missing.kif"}));
}

// The whole import over a tree that holds two games: 240 output files, the games in the
// files of their blocks, every other file a bare header.
TEST_F(Import, WholeTree) {
    const std::string root = "value-net/ケルモ/No12/";
    writetext(root + "kif1/d1.kif", gametext(randomgame(11, 20, false), "R+2\n"));
    writetext(root + "kif2/d205.kif", gametext(randomgame(12, 20, false), "R-2\n"));
    std::filesystem::create_directory("fout-No6026");
    fo.outheader.reserved = 77; // left by an earlier shuffle: carried into the headers
    FOmake();
    const std::string log = logtext();
    EXPECT_EQ(log.substr(log.size() - 13), "=== end ===\r\n");
    for (int f = 1; f <= 240; ++f) {
        const std::string name = "fout-No6026/fo" + std::to_string(f) + ".dat";
        const ReadBack r = readrecords(name);
        EXPECT_EQ(r.header[0], FO_MAGIC);
        EXPECT_EQ(r.header[1], 6026);
        EXPECT_EQ(r.header[2], 6);
        EXPECT_EQ(r.header[3], 77);
        const size_t want = f == 1 ? 48 : f == 13 ? 40 : 0;
        EXPECT_EQ(r.records.size(), want) << name;
    }
    EXPECT_FALSE(exists("fout-No6026/fo241.dat"));
    EXPECT_EQ(FOnet_type, 6201);
}

TEST_F(Import, StopsWhenAnOutputCannotBeCreated) {
    logprint("--- make");
    FOmake(); // no fout-No6026 directory
    EXPECT_EQ(
        logsince("--- make"),
        (std::vector<std::string>{"fout-No6026/fo1.dat", "*** fout-No6026/fo1.dat open error"}));
}

// Writes that fail (the disk full: here the process's file-size limit) are write errors: a
// header that cannot be written stops the import; a file whose records could not all be
// written is not put in place, and the import goes on with the next.
TEST_F(Import, FailedWritesAreWriteErrors) {
    std::filesystem::create_directory("fout-No6026");
    {
        FileSizeLimit limit(8);
        logprint("--- make");
        FOmake();
    }
    EXPECT_EQ(
        logsince("--- make"),
        (std::vector<std::string>{"fout-No6026/fo1.dat", "*** fout-No6026/fo1.dat write error"}));
    EXPECT_FALSE(exists("fout-No6026/fo1.dat"));

    // The last game of the last file: its lines are the log's last.
    writetext("value-net/ケルモ/No12/kif24/d1000.kif",
              gametext(randomgame(11, 20, false), "R+2\n"));
    {
        FileSizeLimit limit(16 + 20 * 396); // the header and 20 of the game's 48 records
        FOmake();
    }
    std::vector<std::string> log;
    const std::string t = logtext();
    for (size_t at = 0, e; (e = t.find("\r\n", at)) != std::string::npos; at = e + 2)
        log.push_back(t.substr(at, e - at));
    // A write error at the record that no longer fits and at each later position's first.
    const auto game =
        std::find(log.begin(), log.end(), "*** open error value-net/ケルモ/No12/kif24/d999.kif");
    ASSERT_LT(log.end() - game, 36);
    ASSERT_GE(log.end() - game, 4);
    for (auto l = game + 1; l != log.end() - 2; ++l) EXPECT_EQ(*l, "*** write error");
    EXPECT_EQ(log[log.size() - 2], "*** fout-No6026/fo240.dat write error");
    EXPECT_EQ(log.back(), "=== end ===");
    EXPECT_FALSE(exists("fout-No6026/fo240.dat"));
    EXPECT_TRUE(exists("fout-No6026/fo239.dat"));
    EXPECT_EQ(leftovers(), std::vector<std::string>{});
}

TEST(ImportDeathTest, WrongRecordModeIsFatal) {
    auto wrongmode = [] {
        char dir[] = "/tmp/kelmo-tools-XXXXXX";
        if (!mkdtemp(dir) || chdir(dir) != 0) _exit(9);
        writetext("g.kif", "31\nR1\n");
        fo.outheader = {FO_MAGIC, 6026, 6, 0};
        FOcreate("out.dat");
        FOnet_type = 6000;
        FOfromKif("g.kif");
    };
    EXPECT_EXIT(wrongmode(), ::testing::ExitedWithCode(1), "record_No6000 FOnet_type error 6000");
}

} // namespace
