#pragma once
// Shared by the game and command tests: the engine set-up once per process, polling for what
// another thread does, and the fixtures of games and matches.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "engine.h"
#include "game/activity.h"
#include "game/gamethread.h"
#include "game/history.h"
#include "game/summary.h"
#include "nn/weights.h"
#include "platform/tick.h"
#include "report/draw.h"
#include "report/report.h"
#include "search/driver.h"
#include "testboard.h"
#include "testscale.h"

// The search set-up with the summaries on the status line, as the window shows them.
inline void gamesetup() {
    MCinit();
    setsearchreporter(statusreporter());
}
inline void startengine() { startonce(gamesetup); }

// The engine asked to move for white at move 1, where its opening rule names D3, a square
// white cannot play: for the death tests of the game and the match.
inline void engineatwhitesfirstmove() {
    startengine();
    MClimitsetting = 5;
    boardinit();
    turn = WHITE;
    moveno = 1;
}

// Sets the shared position.
inline void setposition(const Board& b, int k, int mv) {
    board = b;
    turn = k;
    moveno = mv;
}

template <class P> bool eventually(P pred, int ms = 20000) {
    for (int i = 0; i < ms / 10 && !pred(); ++i) sleepms(10);
    return pred();
}

// A game between two people from a position where black plays C1, white then has no move and
// passes, and black's F8 ends the game (6 - 0).
inline void startpassgame() {
    startplay(Activity::game, [] {
        board = parseboard({"XO......", "........", "........", "........", "........", "........",
                            "........", "......OX"});
        turn = BLACK;
        moveno = 10;
        blackhuman = 1;
        whitehuman = 1;
        sethistory({});
        gamethread();
    });
}

// A game test: the engine ready, no activity running, no click pending, and a marker line in
// the log before the test.
class Game : public ::testing::Test {
  protected:
    void SetUp() override {
        startengine();
        stopactivity();
        MClimitsetting = SANITIZED ? 3 : 30;
        clickpos = 0;
        static int n = 0;
        marker = "---- test " + std::to_string(++n);
        logprint("%s", marker.c_str());
    }
    void TearDown() override { stopactivity(); }
    std::string marker;
};

// Keeps every board picture and its mark: the match draws each game's start and each move.
struct Pictures : BoardCanvas {
    std::vector<Board> boards;
    std::vector<int> marks;
    void drawboard(BoardCells b, int mark) override {
        boards.push_back(boardof(b));
        marks.push_back(mark);
    }
};

class Match : public ::testing::Test {
  protected:
    void SetUp() override {
        startengine();
        stopactivity();
        MClimitsetting = SANITIZED ? 2 : 5; // a game of a few seconds
        setcanvas(&pictures);
        static int n = 0;
        marker = "---- match " + std::to_string(++n);
        logprint("%s", marker.c_str());
    }
    void TearDown() override {
        stopactivity();
        setcanvas(nullptr);
    }
    Pictures pictures;
    std::string marker;
};
