#pragma once
// Games of the engine against itself for its own training: the search plays both sides, and
// each searched move's line keeps the root's visit counts (the game record format of
// kelmo-games with notes after the move numbers; docs/ARCHITECTURE.md).
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "board/board.h"
#include "endgame/solve.h"
#include "platform/process.h"
#include "search/search.h"

struct SelfplayOptions {
    int plies = 4;      // random opening plies
    int tempplies = 12; // up to this ply (the first is 1), past the opening: drawn by visits
    int playouts = 500; // the search's limitsetting
    int solvefrom = ENDGAME_FROM; // the solver's move from this many empty squares on (0: never)
    uint64_t seed = 1;            // with the game's number: its opening and its draws
};

// How a ply's move was chosen.
enum class PlyKind {
    random,   // the opening, uniform among the legal moves
    pass,     // the side to move had none
    drawn,    // drawn in proportion to the root's visit counts
    searched, // the search's own move
    exact,    // the end-game solver's
};

struct SelfplayPly {
    Pos pos;
    PlyKind kind;
    std::string visits; // drawn and searched plies: " P:C ..." (visitsnote)
};

struct SelfplayGame {
    std::vector<SelfplayPly> plies;
    bool complete = false; // played to the end (false: stopped)
    int result = 0; // when complete: black discs minus white, the empty squares to the winner
};

// The root's visit counts as a record line carries them: " P:C" for every legal move of k on b,
// the root's moves in the root's order (C its count; "w" proven won, "l" proven lost), then any
// legal move the root does not hold (the fixed first move) with count 0.
std::string visitsnote(const MCnode& root, const Board& b, int k);
// A move drawn in proportion to the open counts of the root's moves (a draw x in 0..sum-1 of the
// generator), or the first proven win, if there is one; 0 when no open move has a visit.
Pos drawbyvisits(const MCnode& root, std::mt19937_64& rng);

// Plays game number n from the start with search (started; its limitsetting is set to
// o.playouts), both sides, to the end: o.plies random opening plies, the solver's move from
// o.solvefrom empty squares on (as kelmo-gtp's genmove: the search answers when it gives up),
// otherwise a search without the book, its move drawn by the visits up to ply o.tempplies. Game
// n's opening and draws depend only on o.seed and n. Returns incomplete as soon as stop (if
// given) is raised between two moves.
SelfplayGame selfplaygame(Search& search, const SelfplayOptions& o, long n,
                          const StopRequest* stop = nullptr);

// The game record of a complete game: a line per ply (the Pos, 0 a pass, then " random",
// " drawn visits ...", " visits ...", " exact" or nothing), then the result line.
std::string selfplaykif(const SelfplayGame& g);
