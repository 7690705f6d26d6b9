#include "tools/gamereplay.h"

#include "board/rules.h"

GameReplay::GameReplay() : turn_(BLACK) { startposition(board_); }

bool GameReplay::play(Pos p) {
    passedfirst_ = false;
    if (!hasmove(board_, turn_)) { // a pass, stated or not
        turn_ = macroinv(turn_);
        if (p == 0) return true;
        passedfirst_ = true;
    }
    // A square is known to be one before canput looks at it: a record's number may be anything.
    if (p == 0 || !isplaying(p) || !canput(board_, turn_, p)) return false;
    putstone(board_, turn_, p);
    turn_ = macroinv(turn_);
    return true;
}

int finalresult(const Board& b) { return finaldiff(discdiff(b), emptycount(b)); }
