#pragma once
// A search's summary as the status line shows it.
#include <functional>
#include <optional>
#include <string>

#include "search/search.h"

// "31手 黒番 po500 確率=0.62 812ms d=14 2048KB n=90 end=3": the root's move number and side to
// move, the playouts, the chosen move's value, the time, the depth, the memory charged in KB
// and blocks, the proven results met.
std::string MCsummaryline(const SearchSummary& s);
// A reporter that puts each search's summary on the status line (the developer's line: the
// player's reads the move in words) and keeps it for the searching thread; started (when given)
// runs when a search begins.
SearchReporter statusreporter(std::function<void()> started = {});
// The summary of the last search this thread ran under statusreporter since the last call;
// none when it ran none (a book move, the solver's move).
std::optional<SearchSummary> takesummary();
