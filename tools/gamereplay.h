#pragma once
// A recorded game replayed by the rules, a move at a time from the start position: the one
// referee of game records and transcripts ("Open game...", kelmo-games' openings,
// kelmo-records). A side without a move passes, whether the record states the pass (a 0) or
// leaves it out.
#include "board/board.h"

class GameReplay {
  public:
    // The start position, black to move.
    GameReplay();
    const Board& board() const { return board_; }
    // The side to move; after a refused move, the side it was refused for.
    int turn() const { return turn_; }

    // Plays the record's next move p (a Pos, 0 a pass) for the side to move; false when the
    // rules refuse it: a pass while a move exists, or anything but a legal playing square. When
    // the side to move has no move and p is not its pass, that pass is made first
    // (passedfirst() says so) and p is the other side's move. The game's end is the caller's
    // to test (gameover on board()): play() takes a stated pass there.
    bool play(Pos p);
    // The last play() made a pass the record left out before its move.
    bool passedfirst() const { return passedfirst_; }

  private:
    Board board_;
    int turn_;
    bool passedfirst_ = false;
};

// The final result of an ended game: black minus white with the empty squares to the winner.
int finalresult(const Board& b);
