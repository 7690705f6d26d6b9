// The search summary on the status line.
#include <gtest/gtest.h>

#include "game/summary.h"
#include "report/report.h"

namespace {

TEST(SearchSummaryLine, ReadsAsTheStatusLine) {
    // The initialiser is positional and the text prints the fields in that same order; 2048 comes
    // out as 2048KB, with no division.
    EXPECT_EQ(MCsummaryline({31, BLACK, 500, 0.75, 123, 7, 2048, 90, 3}),
              "31手 黒番 po500 確率=0.75 123ms d=7 2048KB n=90 end=3");
    // A proven result skips any clamp to 0..1: the win prints as 10.00, the loss below as -10.00.
    EXPECT_EQ(MCsummaryline({58, WHITE, 12, PROVEN_WIN, 0, 2, 1, 4, 12}),
              "58手 白番 po12 確率=10.00 0ms d=2 1KB n=4 end=12");
    EXPECT_EQ(MCsummaryline({60, BLACK, 3, PROVEN_LOSS, 1, 1, 0, 1, 3}),
              "60手 黒番 po3 確率=-10.00 1ms d=1 0KB n=1 end=3");
}

TEST(SearchSummaryLine, StatusReporterShowsEachSummary) {
    int started = 0;
    const SearchReporter r = statusreporter([&] { ++started; });
    r.started();
    EXPECT_EQ(started, 1);
    r.finished({7, WHITE, 40, 0.5, 9, 3, 1, 2, 0});
    EXPECT_EQ(statustext(), "7手 白番 po40 確率=0.50 9ms d=3 1KB n=2 end=0");
    // Without a callback, started tests false, so check it before calling.
    EXPECT_FALSE(statusreporter().started);
}

} // namespace
