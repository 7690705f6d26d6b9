#pragma once
// The window's engine: the search's move, or, with the exact end-game solver switched on (the
// right-click menu; off at start) and at most ENDGAME_FROM empty squares left, the solver's.
// It plays at the window's level: a number of playouts, a time per move, or a game clock.
#include <atomic>
#include <optional>

#include "board/board.h"

extern std::atomic<bool> exactendgame;

// The level the window's engine plays at: playouts per move, or a time per move in ms, or a
// time per side for the whole game in ms (the game clock, game/clock.h), each 0 when not used.
// With msPerGame the clock rules; else with msPerMove the time; else the playouts.
struct EngineLevel {
    int playouts = 500;
    int msPerMove = 0;
    int msPerGame = 0;
    bool operator==(const EngineLevel&) const = default;
};

// Sets the level (the interface thread, at any time); the game thread reads it at each engine
// move, and msPerGame when a game starts (a game keeps the clock it started with). At the
// default level the search plays its own playout count (500 in the programs; tests lower it).
// Guarded by a leaf lock of its own.
void setenginelevel(const EngineLevel& level);
EngineLevel enginelevel();

// The default search's move (search/driver.h) for the shared board, turn and move number: the
// window's games, the match and the inspection commands. The book is asked first.
Pos MCgametop();

// The engine's move for the side to move on the shared board, at the level. A solver move is
// logged with its exact score; if the solver's guard ends it first, the search answers. On the
// game clock the search and the solver take the time movebudget (game/clock.h) gives, from the
// side's clock.
Pos enginemove();

// The solver's exact score of this thread's last enginemove (the final disc difference for the
// side that moved, empty squares to the winner) when the solver chose it; none when the search
// did. The window words the move by it.
std::optional<int> lastexactscore();
