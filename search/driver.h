#pragma once
// The engine's entry: the move for a position. The names here are thin functions over the
// process's default search (search/search.h), the one the programs play with.
#include <functional>

#include "board/board.h"
#include "search/root.h"
#include "search/search.h"

// The process's default search (never destroyed: its workers run until the process ends).
Search& defaultsearch();

// The search set-up, once at start-up: both networks, then the default search's key tables and
// its four workers.
void MCinit();
// The default search's move for root.board with root.turn to move (Search::search).
Pos MCsearch(const SearchRoot& root, bool book = true);
// The default search's book step (Search::bookmove).
Pos bookmove(const Board& b, int k);
// True while the default search runs (commands that must not overlap one refuse then).
bool MCsearching();
// Search::exclusive of the default search: the inspection commands and the hash loader.
bool MCexclusive(const std::function<void()>& fn);
// Installs the default search's reporter, once no search runs.
void setsearchreporter(SearchReporter r);

// The default search's playouts per search: 500 unless a level or a test sets it.
extern int& MClimitsetting;
// The default search's time per search in milliseconds, 0 for playouts only
// (Search::timesetting_ms).
extern int& MCtimesetting;
