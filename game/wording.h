#pragma once
// The words a player reads about the game: a move with what the engine knew of it, and the
// result. Margins count the empty squares for the winner, as the solver does, so the line under
// the board and the solver's figures agree.
#include <string>

#include "board/board.h"
#include "game/history.h"

// "黒" or "白".
const char* colourname(int k);
// What the engine knew of a move of colour k: "勝率 62%", "白の勝ち確定", "白の 6 石勝ち確定",
// "白の 4 石負け確定", "引き分け確定"; "" when it said nothing.
std::string verdictwords(int k, const Verdict& v);
// A ply for the line under the board: "白 f5 (勝率 62%)", "白 f5: 白の 6 石勝ち確定", "白 f5",
// "白: pass".
std::string moveline(const Ply& p);
// A ply for the status line: "白は f5 に打ちました — 勝率 62%", "黒は d3 に打ちました",
// "白はパスしました".
std::string movestatus(const Ply& p);
// An ended game's result: "白の勝ち (+58)", "黒の勝ち (+64)", "引き分け".
std::string resultwords(const Board& b);
