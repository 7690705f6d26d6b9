#pragma once
// Looking into the default search for the shared position (board, turn): move listings in the
// log and numbers drawn over the board picture, and the hint's status line. Called with no
// search running (the inspection activity holds the search through MCexclusive; the hint runs
// on the game thread between its searches).
#include <cstdint>
#include <functional>
#include <string>

#include "board/board.h"
#include "search/tree.h"

// Per-square numbers indexed by Pos; only the playing squares are drawn, and only non-zero ones.
using SquareNumbers = int[100];

// Searches, then lists the root's moves in the log (or "Hash not found").
void MCshowhash();
// Lists the book record of the position as it stands (no symmetric forms, no search).
void bookshow();
// Searches, then draws each move's softmax share of the visits (thousandths) and its mean
// value (percent).
void MCnextmove();
// Searches 100 times and draws how often each move came out most visited. going (when given)
// hears after each search how many are done; false from it stops the command, drawing nothing.
void MCrepeat(const std::function<bool(int)>& going = {});
// The hint: each legal move's exact final margin for the side to move ("+4", empty squares to
// the winner) drawn on its square when the position has at most ENDGAME_FROM empty squares and
// the solver settles every move within ENDGAME_NODES positions in all; otherwise one search of
// the shared position (the book left aside) and each legal move's winning chance in percent.
// The legend goes on the status line and is returned, so that whoever takes the numbers off
// the board can take it away too. Changes nothing of the game.
std::string MChint();

// The exact final margin of each legal move of k on b for k (NOMARGIN elsewhere), the moves
// solved in turn, each with what the ones before left of maxnodes positions (0: no budget).
// False when the budget ran out first (the margins then mean nothing).
bool exactmargins(const Board& b, int k, uint64_t maxnodes, SquareNumbers margins);

// The winning chance (percent, 0..100) of each of the root's moves for the side that plays it,
// NOPERCENT elsewhere: the searched mean value, a proven result as 100 or 0, the value
// network's guess for a move no playout has tried yet.
void hintpercents(const MCnode& root, int k, SquareNumbers pct);

// The two numbers MCnextmove draws for the root's moves: share (upper) and pct (lower).
void movenumbers(const MCnode& root, SquareNumbers share, SquareNumbers pct);

// The board picture of the shared board with upper and lower numbers on their squares (the
// window places and colours them).
void boardNumbers2(const SquareNumbers upper, const SquareNumbers lower);
// The same with one number per square, centred vertically.
void boardNumbers1(const SquareNumbers numbers);
