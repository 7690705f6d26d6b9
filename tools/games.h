#pragma once
// Games between two GTP engines, refereed by our own rules, and their game records (".kif",
// the import's format).
#include <cstdint>
#include <string>
#include <vector>

#include "board/board.h"
#include "tools/gamereplay.h"
#include "tools/gtpengine.h"

// A move of a game: a Pos, or 0 for a pass; random marks a ply of the opening drawn at random.
struct GameMove {
    Pos pos;
    bool random;
};

struct GameOutcome {
    std::vector<GameMove> moves;
    bool complete = false; // played to the end
    int result = 0;      // when complete: black discs minus white, the empty squares to the winner
    int forfeit = 0;     // BLACK or WHITE: that side's engine failed and lost the game
    std::string why;     // what the forfeiting engine did
    double seconds[3]{}; // thinking time per colour (index BLACK, WHITE)
    int asked[3]{};      // moves asked of each colour's engine
};

// Square name "d3" (either case) or "pass" to a Pos (0 for a pass); -1 for anything else.
Pos movefromname(const std::string& name);
// plies random legal moves from the start position (a blocked side passes), drawn from seed.
std::vector<Pos> randomopening(int plies, uint64_t seed);
// An opening line: square names from the start ("f5 d6 c3" or "f5d6c3"), each legal in turn
// (a blocked side's pass is implied). False, with what, for anything else.
bool parseopening(const std::string& line, std::vector<Pos>& moves, std::string& what);
// A whole game from the start as a game record's text (one Pos per line, 0 a pass, an optional
// result line) or as a transcript ("f5d6c3..."): the moves with a 0 wherever a side without a
// move passes (stated or not). False, with what, for a move the rules refuse, a pass while a
// move exists, or text that is neither.
bool readgametext(const std::string& text, std::vector<Pos>& moves, std::string& what);

// Plays one game from the start: both engines are cleared, told the opening moves (marked
// random; legal, as randomopening and parseopening make them), then asked for moves in turn until
// neither side can move. Every answer is checked by our rules; an engine that answers no legal
// move, fails (GtpEngine::Answer::failed) or resigns forfeits the game. A blocked side passes
// without being asked; an engine that refuses to be told of a pass skips it by itself. Ends at
// once, incomplete and forfeited by nobody, once stop is raised (a wait for an answer too).
GameOutcome playgame(GtpEngine& black, GtpEngine& white, const std::vector<Pos>& opening,
                     int timeoutms, const StopRequest& stop);

// A game record: one move per line (the Pos, 0 a pass; " random" after an opening ply), then
// the result line ("R+12", "R-4", "R0").
std::string kiftext(const GameOutcome& g);
// The result line of a game record, with its line end, for black's final disc difference.
std::string resultline(int result);
// True for what may follow a move's number on a game record's line: nothing, " random" (an
// opening ply drawn at random), " exact" (the solver's move), " visits P:C ..." or " drawn
// visits P:C ..." (a search's move with the root's visit counts; drawn by them).
bool movenote(const std::string& rest);
