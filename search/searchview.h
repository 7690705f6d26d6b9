#pragma once
// Looking into the search for the shared position (board, turn): move listings in the log and
// numbers drawn over the board picture. Called on the interface thread, with no search running.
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
// Searches 100 times and draws how often each move came out most visited.
void MCrepeat();

// The two numbers MCnextmove draws for the root's moves: share (upper) and pct (lower).
void movenumbers(const MCnode& root, SquareNumbers share, SquareNumbers pct);

// The board picture of the shared board with upper and lower numbers on their squares (the
// window places and colours them).
void boardNumbers2(const SquareNumbers upper, const SquareNumbers lower);
// The same with one number per square, centred vertically.
void boardNumbers1(const SquareNumbers numbers);
