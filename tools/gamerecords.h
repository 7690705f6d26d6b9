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
//
// Visit records (type 6400, eight planes): one for each position whose move line carries the
// search's visit counts (" visits P:C ..." or " drawn visits P:C ...", every legal move with
// its count, "w" or "l" for a move proven won or lost). Planes 0..5 as above; planes 6 and 7
// the low and high byte of each square's count (0 where no move is). A move proven won takes
// the whole count, the sum of the open counts (at least 1), and every other move 0; a move
// proven lost counts 0. Head word 0 the square of the move played, word 1 the sum of the
// counts, word 2 1 when the move was drawn in proportion to the counts, else 0. A position
// whose counts come to 0, or give the move played none, has no record.
#include <cstdint>
#include <string>

#include "tools/import.h"

constexpr int32_t VISITS_RECORD_TYPE = 6400;
constexpr int VISITS_PLANES = 8;
// Two bytes hold a count.
constexpr int VISITS_MAXCOUNT = 65535;

struct GameRecordCounts {
    long games = 0, refused = 0;  // game records taken, refused
    long policy = 0, value = 0;   // records made
    long exact = 0, unsolved = 0; // value records solved; over the solver's budget
    long visits = 0;              // visit records made
    long visitsleft = 0; // positions with visit counts left without a record (none for the move)
};

// The records of one game, appended to policy and value as whole records (12 + 6*64 bytes
// each). Every move is checked by the rules: an illegal move, a pass while a move exists or a
// result that contradicts the final position refuses the game (what says why, nothing is
// appended). So does a record without a result line, or with one beyond 64 discs. A side
// without a move may pass by a 0 line or silently. Moves marked random give no policy record.
// Positions of at most exactfrom empty squares (0: none) get the solver's exact result, each
// solve given up past maxnodes positions (then the game's result stands).
//
// The visit counts of every annotated move are checked whether or not visits is given, so the
// same games are taken either way: a count that is not a number, w or l, or above 65535 (a
// proven win's sum among them), a square that is not a legal move there or is listed twice,
// a legal move without a count, more than 64 counts, or counts on a pass refuse the game.
// visits (nullptr: none wanted) receives the visit records (12 + 8*64 bytes each).
bool gamerecords(const KifGame& g, int exactfrom, uint64_t maxnodes, std::string& policy,
                 std::string& value, std::string* visits, GameRecordCounts& counts,
                 std::string& what);
inline bool gamerecords(const KifGame& g, int exactfrom, uint64_t maxnodes, std::string& policy,
                        std::string& value, GameRecordCounts& counts, std::string& what) {
    return gamerecords(g, exactfrom, maxnodes, policy, value, nullptr, counts, what);
}
