/*
 * Tests the log, the two status texts, the refresh that hands them to a window, and the fatal
 * error exit. Log, texts, dirty flags and window pointer are shared by the whole process and carry
 * over between tests, so a test first fills the log or resets a flag before it relies on it. Fatal
 * errors end the process, so they run in a death test's child, and the parent checks exit code,
 * standard error and the file left behind.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "report/report.h"

namespace {

// Splits the log at "\r\n" and drops the line ends. For "a\r\nb\r\n" the search finds 1 and then
// 4, giving "a" and "b", and stops with at = 6, the text's size; text after the last line end
// would leave at short of it.
std::vector<std::string> loglines() {
    std::string t = logtext();
    std::vector<std::string> out;
    size_t at = 0;
    for (size_t e; (e = t.find("\r\n", at)) != std::string::npos; at = e + 2)
        out.push_back(t.substr(at, e - at));
    EXPECT_EQ(at, t.size()) << "log must end with a line end";
    return out;
}

TEST(Log, KeepsThe36NewestLines) {
    for (int total : {37, 100}) {
        for (int i = 1; i <= total; ++i) logprint("line %d", i);
        std::vector<std::string> lines = loglines();
        ASSERT_EQ(lines.size(), 36u);
        EXPECT_EQ(lines.front(), "line " + std::to_string(total - 35));
        EXPECT_EQ(lines.back(), "line " + std::to_string(total));
    }
}

TEST(Log, LineCountingFollowsCrLf) {
    // Fills the log to its limit, so that each later line must push an old one out whatever
    // earlier tests left.
    for (int i = 0; i < 36; ++i) logprint("fill");
    logprint("%s", "");
    EXPECT_EQ(loglines().back(), "");
    EXPECT_EQ(loglines().size(), 36u);
    // A message holding "\r\n" is two lines: the two oldest go.
    logprint("a\r\nb");
    std::vector<std::string> lines = loglines();
    ASSERT_EQ(lines.size(), 36u);
    EXPECT_EQ(lines[34], "a");
    EXPECT_EQ(lines[35], "b");
    // A lone "\n" does not end a line.
    logprint("c\nd");
    lines = loglines();
    ASSERT_EQ(lines.size(), 36u);
    EXPECT_EQ(lines[35], "c\nd");
    EXPECT_EQ(lines[34], "b");
}

TEST(Log, LongMessagesAreKeptWhole) {
    // Long enough that a formatter cutting at a small fixed buffer would fail the comparison.
    std::string big(9000, 'x');
    logprint("%s", big.c_str());
    EXPECT_EQ(loglines().back(), big);
}

TEST(Status, LastTextWinsAndTextdirtyIsRaised) {
    // Lowered first, so that the 1 seen below can only come from statusprint.
    textdirty = 0;
    statusprint("first %d", 1);
    EXPECT_EQ(textdirty.load(), 1);
    statusprint("second");
    EXPECT_EQ(statustext(), "second");
}

// The developer's line and the player's: each writer reaches its own, statusprint both, and a
// conditional clear leaves a line that has moved on.
TEST(Status, DevelopersAndPlayersLines) {
    statusprint("YYYYY %d/100", 3);
    EXPECT_EQ(statustext(), "YYYYY 3/100");
    EXPECT_EQ(plaintext(), "YYYYY 3/100");
    detailprint("31手 黒番 po%d", 500);
    EXPECT_EQ(statustext(), "31手 黒番 po500");
    EXPECT_EQ(plaintext(), "YYYYY 3/100");
    plainprint("白は %s に打ちました", "f5");
    EXPECT_EQ(statustext(), "31手 黒番 po500");
    EXPECT_EQ(plaintext(), "白は f5 に打ちました");

    // Matches neither line, so both stay.
    statusclearif("ヒント");
    EXPECT_EQ(statustext(), "31手 黒番 po500");
    EXPECT_EQ(plaintext(), "白は f5 に打ちました");
    textdirty = 0;
    // Matches the developer's line only, yet both lines are cleared and the flag is raised for the
    // next refresh.
    statusclearif("31手 黒番 po500");
    EXPECT_EQ(textdirty.load(), 1);
    EXPECT_EQ(statustext(), "");
    EXPECT_EQ(plaintext(), "");

    statusprint("legend");
    textdirty = 0;
    statusclear();
    EXPECT_EQ(textdirty.load(), 1);
    EXPECT_EQ(statustext(), "");
    EXPECT_EQ(plaintext(), "");
}

TEST(Log, ManyThreadsKeepWholeLines) {
    std::vector<std::thread> pool;
    for (int t = 0; t < 4; ++t)
        pool.emplace_back([t] {
            for (int i = 0; i < 200; ++i) logprint("t%d-%d", t, i);
        });
    for (auto& th : pool) th.join();
    // The 800 new lines have pushed out those of earlier tests, so a line that does not start with
    // 't' was torn or mixed by the writers.
    std::vector<std::string> lines = loglines();
    ASSERT_EQ(lines.size(), 36u);
    for (const std::string& l : lines) EXPECT_EQ(l[0], 't') << l;
}

// Stands in for the real window: it counts the calls and keeps the last texts for comparison. The
// fatal box goes to standard error instead, because a field set in a death test's child is lost to
// the parent, while its standard error is matched.
struct FakeWindow : ReportWindow {
    int shown = 0, repaints = 0;
    std::string status, plain, log;
    void showtexts(const std::string& s, const std::string& p, const std::string& l) override {
        ++shown;
        status = s;
        plain = p;
        log = l;
    }
    void repaint() override { ++repaints; }
    void fatalbox(const std::string& msg) override { std::fprintf(stderr, "BOX[%s]", msg.c_str()); }
};

TEST(Refresh, ShowsChangedTextsAndRepaintsOncePerChange) {
    FakeWindow w;
    statusprint("before window");
    boarddirty = 1;
    uirefresh(); // no window yet: nothing happens, the flags wait
    EXPECT_EQ(textdirty.load(), 1);
    EXPECT_EQ(boarddirty.load(), 1);

    setreportwindow(&w);
    uirefresh();
    EXPECT_EQ(w.shown, 1);
    EXPECT_EQ(w.repaints, 1);
    EXPECT_EQ(w.status, "before window");
    EXPECT_EQ(w.plain, "before window");
    EXPECT_EQ(w.log, logtext());
    EXPECT_EQ(textdirty.load(), 0);
    EXPECT_EQ(boarddirty.load(), 0);

    uirefresh(); // nothing changed
    EXPECT_EQ(w.shown, 1);
    EXPECT_EQ(w.repaints, 1);

    // A log line changes the texts but not the board, so the window gets new texts without a
    // repaint.
    logprint("news");
    uirefresh();
    EXPECT_EQ(w.shown, 2);
    EXPECT_EQ(w.repaints, 1);

    plainprint("黒は d3 に打ちました");
    uirefresh();
    EXPECT_EQ(w.shown, 3);
    EXPECT_EQ(w.status, "before window");
    EXPECT_EQ(w.plain, "黒は d3 に打ちました");
    // The window is local to this test, so the pointer must be taken back before it goes out of
    // scope.
    setreportwindow(nullptr);
}

// Runs each death test in a fresh directory so that "Dispbug.txt" is the test's own.
class FatalDeathTest : public ::testing::Test {
  protected:
    void SetUp() override {
        old_ = std::filesystem::current_path();
        // mkdtemp writes the final name over the X's, so this has to be a writable array.
        char tmpl[] = "/tmp/kelmo-fatal-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        std::filesystem::current_path(dir_);
    }
    void TearDown() override {
        // Leaves the directory before deleting it; later tests would otherwise run in one that no
        // longer exists.
        std::filesystem::current_path(old_);
        std::filesystem::remove_all(dir_);
    }
    std::string dispbug() {
        // Binary mode keeps line ends as written, since the tests compare them exactly.
        std::ifstream f(dir_ / "Dispbug.txt", std::ios::binary);
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    }
    std::filesystem::path old_, dir_;
};

TEST_F(FatalDeathTest, AppendsToDispbugAndExitsWithOne) {
    { std::ofstream(dir_ / "Dispbug.txt") << "earlier\n"; }
    EXPECT_EXIT(fatalerror("macroinv error k=%d\n", 7), ::testing::ExitedWithCode(1),
                "macroinv error k=7");
    // A message that ends with its own line end gets no second one (nor on standard error).
    EXPECT_EQ(dispbug(), "earlier\nmacroinv error k=7\n");
    EXPECT_EXIT(fatalerror("MCgetblk error"), ::testing::ExitedWithCode(1), "MCgetblk error");
    EXPECT_EQ(dispbug(), "earlier\nmacroinv error k=7\nMCgetblk error\n");
    // The $ matches only at the very end of the output, so a second line end after "k=7\n" would
    // fail.
    EXPECT_EXIT(fatalerror("k=%d\n", 7), ::testing::ExitedWithCode(1), "k=7\n$");
}

TEST_F(FatalDeathTest, WithAWindowTheBoxShowsTheMessage) {
    // The window is set inside the child only, so the parent's pointer is untouched. The closing
    // bracket right after the message shows that the box gets no line end, while the file does.
    EXPECT_EXIT(
        {
            static FakeWindow w;
            setreportwindow(&w);
            fatalerror("game error [%d,%d]", 3, 44);
        },
        ::testing::ExitedWithCode(1), "BOX\\[game error \\[3,44\\]\\]");
    EXPECT_EQ(dispbug(), "game error [3,44]\n");
}

} // namespace
