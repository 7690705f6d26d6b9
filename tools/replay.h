#pragma once
// The game-record replay: a text file of moves, one number per line, played out on the shared
// board from the start position, one line per drawing, the last move marked. Moves are not
// tested for legality. It ends with the position shown being the shared one: a last move is
// drawn as well, the side to move is the one after the last disc placed (or the other when
// that one has no move), and the move number counts the discs added.
#include <string>

// The replay of the file at path (the dialog's part left out).
void kifReplayfile(const std::string& path);
// The replay: the open-file dialog, then the file.
void kifReplay();
