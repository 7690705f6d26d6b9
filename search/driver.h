#pragma once
// The engine's entry: the move for a position. One search at a time.
#include <functional>
#include <string>

#include "board/board.h"
#include "search/root.h"

// The search set-up, once at start-up: both networks, the key tables, the four workers.
void MCinit();
// The move for root.board with root.turn to move: a book move (unless book is false), or the
// result of a search of MClimitsetting playouts from that root. 0 when the side to move has no
// move. Reads nothing of the shared board.
Pos MCsearch(const SearchRoot& root, bool book = true);
// The same for the shared board, turn and moveno (the window's games and commands).
Pos MCgametop();
// The book step alone: a move drawn from a book record of (b, k) (under the four symmetries
// of the start position), or 0.
Pos bookmove(const Board& b, int k);
// True while a search runs (commands that must not overlap one refuse then).
bool MCsearching();
// Runs fn on this thread while no other thread can start a search: fn may search itself, and
// MChash, bookhash and the key tables stay as fn leaves them. Returns false at once, without
// running fn, while another thread searches.
bool MCexclusive(const std::function<void()>& fn);

// What a search of playouts found (a book move has no summary).
struct SearchSummary {
    int moveno;   // the root's move number
    int turn;     // the root's side to move
    int playouts; // playouts completed
    double value; // the chosen move's value; PROVEN_WIN / PROVEN_LOSS when proven
    int ms;       // the search's time
    int depth;    // the deepest playout
    int kbytes;   // tree memory charged
    int blocks;   // tree blocks charged
    int decided;  // proven results met
};
// The summary as the status line shows it.
std::string MCsummaryline(const SearchSummary& s);

// How a search tells what it does: started when it begins (before the book is asked),
// finished with the summary after a search of playouts. Either may be empty. Called on the
// searching thread.
struct SearchReporter {
    std::function<void()> started;
    std::function<void(const SearchSummary&)> finished;
};
// Installs the reporter (an empty one reports nothing), once no search runs.
void setsearchreporter(SearchReporter r);

// Playouts per search: always 500 in the program; tests may lower it.
extern int MClimitsetting;
