/*
 * Formats a search's figures as one line and hands them over once: the reporter stores each
 * summary in a per-thread slot, and takesummary empties it.
 */
#include "game/summary.h"

#include <cstdio>
#include <utility>

#include "report/report.h"

std::string MCsummaryline(const SearchSummary& s) {
    char buf[256];
    std::snprintf(buf, sizeof buf, "%d手 %s po%d 確率=%4.2f %dms d=%d %dKB n=%d end=%d", s.moveno,
                  s.turn == BLACK ? "黒番" : "白番", s.playouts, s.value, s.ms, s.depth, s.kbytes,
                  s.blocks, s.decided);
    return buf;
}

namespace {
// The reporter runs on the searching thread: the game thread reads its own search's summary.
thread_local std::optional<SearchSummary> lastsummary;
} // namespace

SearchReporter statusreporter(std::function<void()> started) {
    return {std::move(started), [](const SearchSummary& s) {
                lastsummary = s;
                detailprint("%s", MCsummaryline(s).c_str());
            }};
}

// The exchange clears the slot, so a second call with no search in between gives none rather than
// the earlier figures.
std::optional<SearchSummary> takesummary() { return std::exchange(lastsummary, std::nullopt); }
