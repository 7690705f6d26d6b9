// The commands that search or load on the interface thread: refused, with one log line each,
// while another thread searches or a tool runs.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "board/rules.h"
#include "game/activity.h"
#include "game/engine.h"
#include "game/gametest.h"
#include "platform/event.h"
#include "search/tree.h"
#include "search/workers.h"
#include "ui/commands.h"
#include "ui/controls.h"

namespace {

// Checks that inspection commands and the hash load are turned away while the engine is busy, and
// that a cancelled load leaves the book as it was. Each test starts from an idle engine, an empty
// book and a fresh marker line in the log, then compares what was logged after that marker. The
// busy state comes from a search on a second thread or from a tool held open by an event.
const int INSPECTIONS[] = {IDC_NEXTMOVE, IDC_REPEAT, IDC_SHOWHASH, IDC_BOOKSHOW};

class EngineCommands : public ::testing::Test {
  protected:
    void SetUp() override {
        startengine();
        stopactivity();
        bookclear();
        boardinit();
        turn = BLACK;
        moveno = 5;
        static int n = 0;
        // The counter outlives each fixture, so no two tests share a marker.
        marker = "---- commands " + std::to_string(++n);
        logprint("%s", marker.c_str());
    }
    void TearDown() override { waitidle(); }
    // A file chooser that notes that it was asked.
    std::function<std::string()> chooser() {
        return [this] {
            asked = true;
            return std::string();
        };
    }
    std::string marker;
    bool asked = false;
};

TEST_F(EngineCommands, RefusedWhileAnotherThreadSearches) {
    MClimitsetting = 1000000;
    std::thread search([] { MCgametop(); });
    // Waiting for MClimit as well shows the search has taken up its limit, so the 0 stored below
    // is not overwritten by its start.
    ASSERT_TRUE(eventually([] { return MCsearching() && MClimit.load() == 1000000; }));
    // True means the id is an inspection, even when the command is refused.
    for (int id : INSPECTIONS) EXPECT_TRUE(inspectcommand(id)) << id;
    hashloadcommand(chooser());
    MClimitsetting = 10;
    MClimit = 0; // the search ends after its next playouts
    search.join();
    EXPECT_FALSE(asked);
    // Four inspections and one hash load give five equal lines.
    EXPECT_EQ(logsince(marker), std::vector<std::string>(5, "*** a search is running"));

    // No search now: the command runs.
    logprint("%s", marker.c_str());
    EXPECT_TRUE(inspectcommand(IDC_BOOKSHOW));
    EXPECT_EQ(logsince(marker),
              (std::vector<std::string>{"-------------------------", "Hash not found"}));
    EXPECT_FALSE(inspectcommand(IDC_NOTHING)); // not an inspection
}

TEST_F(EngineCommands, RefusedWhileAToolRuns) {
    AutoEvent release;
    ASSERT_TRUE(starttool("shuffle", [&] { release.wait(); }));
    for (int id : INSPECTIONS) EXPECT_TRUE(inspectcommand(id)) << id;
    hashloadcommand(chooser());
    release.set();
    // The tool's lambda refers to the local event, so it must finish before this scope ends.
    waitidle();
    EXPECT_FALSE(asked);
    EXPECT_EQ(logsince(marker), std::vector<std::string>(5, "*** shuffle is running"));
}

TEST_F(EngineCommands, CancelledHashLoadChangesNothing) {
    auto* r = static_cast<bookrec*>(std::calloc(1, sizeof(bookrec)));
    r->key = 12345;
    booklink(r);
    const uint64_t kb = keyBlack[7];
    hashloadcommand(chooser());
    EXPECT_TRUE(asked);
    EXPECT_EQ(keyBlack[7], kb);
    EXPECT_EQ(MCfind(bookhash, 12345), r);
    EXPECT_TRUE(logsince(marker).empty());
}

} // namespace
