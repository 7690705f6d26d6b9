#pragma once
// The commands behind the main dialog's buttons and board clicks. No window code: the dialog
// calls these on the interface thread; the play commands run on threads of their own, the
// inspection commands and the hash load on the calling thread.
#include <functional>
#include <string>
#include <utility>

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
// The inspection buttons. 次の一手, YYYYY and AAAAA search on a thread of their own, as an
// activity (refused while anything runs; a play command stops them), with their progress in
// the status line; Hash表示 lists at once, refused while a tool or a search runs. Returns
// false for other ids.
bool inspectcommand(int id);

// ---- The game for players (the right-click menu)

// True while a game with a person at the board is being played.
bool persongameinprogress();
// Take back: the game goes back to the last turn of a person before the current one and goes
// on from there with the same players (an engine's running search ends first). Refused with a
// log line when there is no such turn.
void takeback();
// Hint: while a person is asked for a move, the game thread searches the position and draws
// each legal move's winning chance; with no activity running, the same for the position shown
// as an inspection. Refused while the engine or a match searches, or a tool runs.
void hintcommand();
// Writes the current game as a game record (the import's format; the result line once the
// game is over). False, with a log line, for a game that did not start from the start position
// or a file that cannot be written (an earlier file stays as it was).
bool savegame(const std::string& path);
// Reads a game record or a transcript line and checks it; only then asks choose who plays
// ({black, white}: 1 a person, 0 the engine; {-1, -1} cancels) and goes on from its last
// position. A bad file changes nothing and gets a log line, without a question: false. A
// cancelled question changes nothing either: false.
bool opengame(const std::string& path, const std::function<std::pair<int, int>()>& choose);
// The same with the players given.
bool opengame(const std::string& path, int black, int white);
// Goes on with the game h from its last position with h's players, on the game's own thread
// (a play command: the running game, editing, match or inspection ends first).
struct GameHistory;
void continuegame(const GameHistory& h);
// The move list under the board: the move number and the game's moves as a transcript.
std::string movelisttext();
// The "hash load" button: refused while a tool or a search runs; otherwise choose asks for a
// file ("" when cancelled) and the file replaces the book.
void hashloadcommand(const std::function<std::string()>& choose);
