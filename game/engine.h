#pragma once
// The window's engine: the search's move, or, with the exact end-game solver switched on (the
// right-click menu; off at start) and at most ENDGAME_FROM empty squares left, the solver's.
#include <atomic>
#include <optional>

#include "board/board.h"

extern std::atomic<bool> exactendgame;

// The default search's move (search/driver.h) for the shared board, turn and move number: the
// window's games, the match and the inspection commands. The book is asked first.
Pos MCgametop();

// The engine's move for the side to move on the shared board. A solver move is logged with its
// exact score; if the solver's guard ends it first, the search answers.
Pos enginemove();

// The solver's exact score of this thread's last enginemove (the final disc difference for the
// side that moved, empty squares to the winner) when the solver chose it; none when the search
// did. The window words the move by it.
std::optional<int> lastexactscore();
