#pragma once
// Training records of whole games: every position of a game record with the move played there
// (policy records, type 6026, as the window's import writes them) and with the game's result
// (value records, type 6201). One record per position, as played: the trainer draws the eight
// symmetries itself.
//
// Value records: the six planes of NNinput from the side to move; head word 0 the label from
// the side to move (1 won, 0 drawn, -1 lost), word 1 its final disc difference (the empty
// squares to the winner), word 2 1 when the end-game solver gave them (exact under perfect
// play from here), 0 when they are the game's own result.
#include <cstdint>
#include <string>

#include "tools/import.h"

struct GameRecordCounts {
    long games = 0, refused = 0;  // game records taken, refused
    long policy = 0, value = 0;   // records made
    long exact = 0, unsolved = 0; // value records solved; over the solver's budget
};

// The records of one game, appended to policy and value as whole records (12 + 6*64 bytes
// each). Every move is checked by the rules: an illegal move, a pass while a move exists or a
// result that contradicts the final position refuses the game (what says why, nothing is
// appended). So does a record without a result line, or with one beyond 64 discs. A side
// without a move may pass by a 0 line or silently. Moves marked random give no policy record.
// Positions of at most exactfrom empty squares (0: none) get the solver's exact result, each
// solve given up past maxnodes positions (then the game's result stands).
bool gamerecords(const KifGame& g, int exactfrom, uint64_t maxnodes, std::string& policy,
                 std::string& value, GameRecordCounts& counts, std::string& what);
