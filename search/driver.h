#pragma once
// The engine's entry: the move for the shared position. One search at a time.
#include <functional>

#include "board/board.h"

// The search set-up, once at start-up: both networks, the key tables, the four workers.
void MCinit();
// The move for the shared board with turn to move: a book move, or the result of a search of
// MClimitsetting playouts. 0 when the side to move has no move.
Pos MCgametop();
// The book step alone: a move drawn from a book record of the position (under the four
// symmetries of the start position), or 0.
Pos bookmove();
// True while a search runs (commands that must not overlap one refuse then).
bool MCsearching();
// Runs fn on this thread while no other thread can start a search: fn may search itself, and
// MChash, bookhash and the key tables stay as fn leaves them. Returns false at once, without
// running fn, while another thread searches.
bool MCexclusive(const std::function<void()>& fn);

// Playouts per search: always 500 in the program; tests may lower it.
extern int MClimitsetting;
