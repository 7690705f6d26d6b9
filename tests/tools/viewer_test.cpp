#include <gtest/gtest.h>

#include "../testboard.h"
#include "tools/replay.h"
#include "tools/viewer.h"
#include "toolstest.h"

namespace {

using Viewer = ScratchDir;
using Replay = ScratchDir;

// A viewer record: planes 0 and 1 set on the given squares (side), 2..4 per square from a row
// text ('X' black, 'O' white, '.' empty, '?' none of the three set).
std::string viewerrecord(int32_t h0, int32_t h1, int sidesq, int sideplane,
                         const std::string& cells) {
    std::string r(12 + 5 * 64, '\0');
    const int32_t h[3] = {h0, h1, 0};
    std::memcpy(r.data(), h, 12);
    if (sidesq >= 0) r[12 + sideplane * 64 + sidesq] = 1;
    for (int sq = 0; sq < 64 && sq < static_cast<int>(cells.size()); ++sq) {
        const char c = cells[sq];
        const int plane = c == 'X' ? 2 : c == 'O' ? 3 : c == '.' ? 4 : -1;
        if (plane >= 0) r[12 + plane * 64 + sq] = static_cast<char>(0x80);
    }
    return r;
}

void viewerfile(const std::string& path, int32_t type, const std::vector<std::string>& records) {
    std::string bytes(16, '\0');
    const int32_t w[4] = {FO_MAGIC, type, 5, 0};
    std::memcpy(bytes.data(), w, 16);
    for (const std::string& r : records) bytes += r;
    writetext(path, bytes);
}

TEST_F(Viewer, ShowsRecordsWithSideAndLabel) {
    KeepingCanvas canvas;
    // Plane 1 is set on a lower square than plane 0: the higher square decides (black).
    std::string cells(64, '?');
    cells[0] = 'X';
    cells[1] = 'O';
    cells[2] = '.';
    viewerfile("v.dat", 6011, {viewerrecord(31, 1, 5, 1, cells)}); // white to move, on Sq 5
    {
        std::string r = viewerrecord(31, 1, 5, 1, cells);
        r[12 + 0 * 64 + 9] = 1; // black mark at 9 > 5
        viewerfile("b.dat", 6011, {r});
    }
    logprint("--- view");
    FOviewfile("v.dat");
    EXPECT_EQ(statustext(), "白番 label=1 [4,3]");
    ASSERT_EQ(canvas.drawings.size(), 1u);
    const Drawing& d = canvas.drawings[0];
    EXPECT_EQ(d.mark, 0);
    EXPECT_EQ(d.board[posofsq(0)], BLACK);
    EXPECT_EQ(d.board[posofsq(1)], WHITE);
    EXPECT_EQ(d.board[posofsq(2)], EMPTY);
    EXPECT_EQ(d.board[posofsq(3)], EMPTY);
    EXPECT_EQ(d.board[0], WALL);
    EXPECT_EQ(d.board[posof(1, 9)], WALL);
    EXPECT_EQ(logsince("--- view"), (std::vector<std::string>{"file read error"}));

    FOviewfile("b.dat");
    EXPECT_EQ(statustext(), "黒番 label=1 [4,3]");

    // Later planes win on one square: black, white and empty all set is empty.
    std::string all = viewerrecord(40, 9, -1, 0, "");
    for (int p = 2; p <= 4; ++p) all[12 + p * 64 + 7] = 1;
    viewerfile("f.dat", 6003, {all});
    FOviewfile("f.dat");
    EXPECT_EQ(statustext(), "白番 label=40 [4,4]"); // the 6000 family labels with head word 0
    EXPECT_EQ(canvas.drawings.back().board[posofsq(7)], EMPTY);
}

TEST_F(Viewer, RefusalsAndEnds) {
    KeepingCanvas canvas;
    writerecords("import.dat", {6026, 6, 0, {{19}, {26}}, ""});
    viewerfile("empty.dat", 6011, {});
    writetext("bad.dat", "0123456789abcdef0123");
    viewerfile("cut.dat", 6100, {viewerrecord(40, 0, -1, 0, "").substr(0, 50)});
    struct Case {
        const char* path;
        std::vector<std::string> log;
    };
    const std::vector<Case> cases = {
        {"import.dat", {"file_type error 6026"}},
        {"empty.dat", {"file read error"}},
        {"cut.dat", {"file read error"}},
        {"bad.dat", {"file open error bad.dat"}},
        {"missing.dat", {"file open error missing.dat"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        logprint("--- view");
        FOviewfile(c.path);
        EXPECT_EQ(logsince("--- view"), c.log);
    }
    EXPECT_TRUE(canvas.drawings.empty());
}

TEST_F(Viewer, DialogChoosesTheFile) {
    KeepingCanvas canvas;
    ScriptedDialogs d;
    viewerfile("v.dat", 6100, {viewerrecord(40, 0, -1, 0, "")});
    FOview(); // cancelled: nothing
    EXPECT_TRUE(canvas.drawings.empty());
    d.file = (dir_ / "v.dat").string();
    FOview();
    EXPECT_EQ(canvas.drawings.size(), 1u);
    EXPECT_EQ(d.asked, (std::vector<std::string>{"file", "file"}));
}

// A whole game of sixty moves and its result line: sixty-one drawings, each the position
// before its line with the previous move marked; the last shows the end with move 60 marked.
TEST_F(Replay, WholeGame) {
    std::vector<int> game;
    for (unsigned seed = 1; game.size() != 60; ++seed) game = randomgame(seed, 60, false);
    writetext("g.kif", gametext(game, "R+4\n"));
    KeepingCanvas canvas;
    kifReplayfile("g.kif");
    ASSERT_EQ(canvas.drawings.size(), 61u);
    Board b;
    startposition(b);
    int k = BLACK;
    for (size_t i = 0; i <= 60; ++i) {
        EXPECT_EQ(canvas.drawings[i].board, b) << i;
        EXPECT_EQ(canvas.drawings[i].mark, i == 0 ? 0 : game[i - 1]) << i;
        if (i < 60) {
            putstone(b, k, game[i]);
            k = macroinv(k);
        }
    }
    EXPECT_EQ(board, b);
    // The shared position is the one shown, with its own side to move and move number: the
    // result line hands nothing over.
    EXPECT_EQ(turn.load(), BLACK);
    EXPECT_EQ(moveno.load(), 61);
}

// A file whose last line is a move ends with that move drawn, and the shared side to move and
// move number are the position's: the inspections then search what the board shows.
TEST_F(Replay, EndsOnThePositionShown) {
    struct Case {
        const char* text;
        size_t drawings;
        int turn, moveno, lastmark;
    } cases[] = {
        {"51\n58\n30\n", 4, WHITE, 4, 30},       // f5 d6 c3: white to move
        {"51\n58\n30\nR+12\n", 4, WHITE, 4, 30}, // a result line hands nothing over
        {"51\n58\n0\n", 3, BLACK, 3, 58},        // a pass line while black can move: still black's
    };
    for (const Case& c : cases) {
        writetext("g.kif", c.text);
        KeepingCanvas canvas;
        kifReplayfile("g.kif");
        ASSERT_EQ(canvas.drawings.size(), c.drawings) << c.text;
        EXPECT_EQ(canvas.drawings.back().board, board) << c.text;
        EXPECT_EQ(canvas.drawings.back().mark, c.lastmark) << c.text;
        EXPECT_EQ(turn.load(), c.turn) << c.text;
        EXPECT_EQ(moveno.load(), c.moveno) << c.text;
    }
}

// Lines that place nothing: a pass, text, numbers that name no playing square; each still
// draws and hands the move over.
TEST_F(Replay, LinesThatPlaceNothing) {
    writetext("g.kif", "31\n0\nhello\n99\n-40\n36\n9\n99999999999\n38\n");
    KeepingCanvas canvas;
    kifReplayfile("g.kif");
    ASSERT_EQ(canvas.drawings.size(), 10u); // the last line's move drawn as well
    Board start;
    startposition(start);
    EXPECT_EQ(canvas.drawings[0].board, start);
    EXPECT_EQ(canvas.drawings[0].mark, 0);
    EXPECT_EQ(canvas.drawings[1].mark, 31);
    Board after31 = start;
    putstone(after31, BLACK, 31);
    for (size_t i = 1; i < 9; ++i) EXPECT_EQ(canvas.drawings[i].board, after31) << i;
    for (size_t i = 2; i < 9; ++i) EXPECT_EQ(canvas.drawings[i].mark, 0) << i;
    // Eight lines handed over (white had 38 to play on the ninth: it is white's).
    putstone(after31, BLACK, 38);
    EXPECT_EQ(board, after31);
    EXPECT_EQ(canvas.drawings[9].board, after31);
    EXPECT_EQ(canvas.drawings[9].mark, 38);
    EXPECT_EQ(turn.load(), WHITE);
}

TEST_F(Replay, EmptyOrMissingFile) {
    KeepingCanvas canvas;
    writetext("empty.kif", "");
    board[31] = BLACK;
    kifReplayfile("empty.kif");
    Board start;
    startposition(start);
    EXPECT_EQ(board, start);
    EXPECT_EQ(turn.load(), BLACK);
    logprint("--- replay");
    kifReplayfile("missing.kif");
    EXPECT_EQ(logsince("--- replay"), (std::vector<std::string>{"*** open error missing.kif"}));
    EXPECT_TRUE(canvas.drawings.empty());
}

} // namespace
