#pragma once
// The commands behind the main dialog's buttons and board clicks. No window code: the dialog
// calls these on the interface thread; the play commands run on threads of their own, the
// inspection commands and the hash load on the calling thread.
#include <functional>
#include <string>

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

// The self_fight button: ends the running game, editing or match, then plays the self-play
// match on its own thread from the start position.
void startmatch();
// The training-data tool buttons (表示, make, shuffle, disp): refused while anything runs;
// otherwise the start position is set and the tool runs on its own thread. Returns false for
// other ids.
bool toolcommand(int id);
// The inspection buttons (次の一手, YYYYY, AAAAA, Hash表示), run on the calling thread. Refused
// with one log line while a tool or a search runs; no other thread can search until it ends.
// Returns false for other ids.
bool inspectcommand(int id);
// The "hash load" button: refused while a tool or a search runs; otherwise choose asks for a
// file ("" when cancelled) and the file replaces the book.
void hashloadcommand(const std::function<std::string()>& choose);
