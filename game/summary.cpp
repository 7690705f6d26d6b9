#include "game/summary.h"

#include <cstdio>

#include "report/report.h"

std::string MCsummaryline(const SearchSummary& s) {
    char buf[256];
    std::snprintf(buf, sizeof buf, "%d手 %s po%d 確率=%4.2f %dms d=%d %dKB n=%d end=%d", s.moveno,
                  s.turn == BLACK ? "黒番" : "白番", s.playouts, s.value, s.ms, s.depth, s.kbytes,
                  s.blocks, s.decided);
    return buf;
}

SearchReporter statusreporter(std::function<void()> started) {
    return {std::move(started),
            [](const SearchSummary& s) { statusprint("%s", MCsummaryline(s).c_str()); }};
}
