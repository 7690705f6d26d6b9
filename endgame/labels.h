#pragma once
// Exact labels for late positions, a line each, for the training pipeline and the shell:
//   in:  64 squares a1..h8 (X black, O white, - empty), a space, the side to move (X or O)
//   out: the same position, its exact final disc difference for the side to move and a best
//        move ("pass" when it must pass, "end" when the game is over), or "?" and the reason.
#include <cstdint>
#include <istream>
#include <ostream>
#include <string>

#include "board/board.h"

// The board written by a line's first 64 squares (a1..h8: X black, O white, - empty); false
// when the line is shorter or a square is anything else.
bool squaresboard(const std::string& line, Board& b);
// One line's answer, without its newline; maxnodes as for endsolve.
std::string exactlabel(const std::string& line, uint64_t maxnodes);
// Every line of in, answered on out in order. Returns the number of lines answered with "?".
int exactlabels(std::istream& in, std::ostream& out, uint64_t maxnodes);
