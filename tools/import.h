#pragma once
// The game-record import: fixed trees of ".kif" game records become training records of type
// 6026. From every game it takes the positions before the first eleven discs in which the
// eventual winner is to move, and writes each of them under the eight symmetries of the board.
#include <cstdint>
#include <cstdio>
#include <string>

#include "board/board.h"

// Record types: policy records (head word 0 the square of the move) and value records.
constexpr int32_t POLICY_RECORD_TYPE = 6026;
constexpr int32_t VALUE_RECORD_TYPE = 6201;

// The record-making mode; the import sets it to 6201, and the writer accepts nothing else.
extern int FOnet_type;

constexpr int KIF_MAXMOVES = 100;

// One game record as read: the move values (0 a pass, else a Pos) and the result (> 0 black
// won, < 0 white won, 0 a draw or no result line).
struct KifGame {
    int moves[KIF_MAXMOVES];
    int nmoves = 0;
    int result = 0;
    bool hasresult = false; // the record ends with a result line
    // How many of the first moves are marked "random" after their number (an opening drawn at
    // random by the games program): no teacher chose them.
    int opening = 0;
    // The rest of each move line after its number, without the line's end: the annotation a
    // self-play record gives its move (" visits ...", " drawn visits ...", " exact", " random").
    std::string notes[KIF_MAXMOVES];
};

// Reads a game record from f: false at a line that is neither a move nor a result (a format
// error). Lines are taken in pieces of at most 1023 bytes; moves past the hundredth are
// dropped; reading stops at the result line. A move line with the word "random" after the
// number, among the first moves only, counts in opening. Each move keeps the rest of its line
// in notes.
bool FOreadKif(FILE* f, KifGame& g);

// The image of playing square p under symmetry s (0..7).
Pos FOsymmetry(int s, Pos p);
// The work board of symmetry s: every playing square's content moved to its image, walls
// elsewhere.
void FOsymmetryboard(int s, const Board& from, Board& to);

// Converts one game-record file and appends its records to the output file. Reports through
// the log only.
void FOfromKif(const std::string& path);
// The whole import over the 24 directories of 1000 games, into 240 output files.
void FOmake();
