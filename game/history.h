#pragma once
// The current game as the window shows it: the position it started from, every ply since
// (passes too), who plays each colour and where it stands. The game thread writes it; the
// window, take back and save read copies. Guarded by its own lock, taken after no other.
#include <string>
#include <vector>

#include "board/board.h"

// What the engine knew of a move it played, for the side that played it: nothing (a person's
// move, a book move, a pass), its winning chance in percent (the search), a proven win (value 1)
// or loss (-1) without a margin (the search), or the exact final margin (the solver: the disc
// difference with the empty squares to the winner).
struct Verdict {
    enum Kind { none, chance, proven, exact } kind = none;
    int value = 0;
    bool operator==(const Verdict&) const = default;
};

// A ply of the game: the colour and its square, 0 for a pass, and what the engine said of it.
struct Ply {
    int colour;
    Pos pos;
    Verdict said{};
    bool operator==(const Ply&) const = default;
};

enum class Standing {
    none,     // no game (the match, a tool or editing has the board)
    waiting,  // a person is to move
    thinking, // the engine is to move
    over,     // neither side can move
    stopped,  // another command ended the game
};

struct GameHistory {
    Board start{};
    int startturn = BLACK;
    int startmoveno = 1;
    std::vector<Ply> plies;
    Standing standing = Standing::none;
    bool blackhuman = false, whitehuman = false;
    int timedout = 0; // the colour whose time ran out, which lost (standing over); 0 for none
};

// A copy of the current game.
GameHistory currenthistory();
// Replaces the current game (a new game, take back, an opened game).
void sethistory(const GameHistory& h);
// Adds a ply (a move, or a pass with pos 0) to the current game.
void addply(int colour, Pos pos, Verdict said = {});
// Sets where the current game stands.
void setstanding(Standing s);

// The position after the first n plies of h, with the side to move and the move number there.
struct GamePosition {
    Board board;
    int turn;
    int moveno;
};
GamePosition positionafter(const GameHistory& h, size_t n);
inline GamePosition lastposition(const GameHistory& h) { return positionafter(h, h.plies.size()); }

// True when h started from the start position with black to move: its moves then make a
// transcript and a game record.
bool fromstart(const GameHistory& h);
// The moves of h as the standard transcript, "f5d6c3..." (passes left out).
std::string transcript(const GameHistory& h);
// The line under the board: whose move it is (or that the engine thinks), a pass that just
// happened, both disc counts, the engine's last move with what it knew of it when that was the
// last ply, and at the end the result with its margin (empty squares to the winner, as the
// solver counts). Empty without a game.
std::string standingline(const GameHistory& h);
// Take back: the number of plies to keep so that a person is to move at an earlier turn than
// now (the last such turn before the current one); -1 when there is none.
int takebackpoint(const GameHistory& h);
