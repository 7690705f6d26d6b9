#pragma once
// The play commands behind the main dialog's buttons and board clicks. No window code: the
// dialog calls these on the interface thread; the work runs on threads of its own.
#include "board/board.h"

// A press at client pixel (x, y): the square under it becomes the pending click, or 0 beside
// the board.
void boardclick(int x, int y);
// Game buttons: a new game from the start position. black/white set the player flags
// (1 human, 0 engine); -1 leaves them as they are (the "ゲーム開始" button).
void newgame(int black, int white);
// Board editing with discs of colour k, on its own thread, until 3 s pass without a click.
void startsetstones(int k);
// The editing thread body.
void setstones(int k);
// Swaps the side to move and logs the side now to move.
void flipturn();
// Runs the command of a button id of the play commands (1003..1008, 1012, 1020..1022).
// Returns false for ids that are not play commands.
bool playcommand(int id);
