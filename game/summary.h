#pragma once
// A search's summary as the status line shows it.
#include <functional>
#include <string>

#include "search/search.h"

// "31手 黒番 po500 確率=0.62 812ms d=14 2048KB n=90 end=3": the root's move number and side to
// move, the playouts, the chosen move's value, the time, the depth, the memory charged in KB
// and blocks, the proven results met.
std::string MCsummaryline(const SearchSummary& s);
// A reporter that puts each search's summary on the status line; started (when given) runs
// when a search begins.
SearchReporter statusreporter(std::function<void()> started = {});
