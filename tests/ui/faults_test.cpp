// The window as a player meets it, driven by real mouse events on the offscreen platform: the
// position the inspections search after a replay, the match's board, the last-move mark, the
// order of Open game's questions, the log's long lines, the status line's words and what they
// describe, the result's margin, readable numbers, the legal-move dots and the exact figures
// near the end.
#include <QScrollBar>
#include <QTextBlock>
#include <QTextLayout>
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <regex>

#include "dialogtest.h"
#include "endgame/solve.h"
#include "exactscore.h"
#include "game/engine.h"
#include "game/gamethread.h"
#include "game/history.h"
#include "game/searchview.h"
#include "report/draw.h"
#include "search/driver.h"
#include "search/workers.h"
#include "testboard.h"

namespace {

constexpr QRgb YELLOW = MARKCOLOUR, BOARDC = BOARDCOLOUR, DOT = DOTCOLOUR;

// The test's own game set-up: no activity, a quick engine, a marker line in the log.
class Faults : public ::testing::Test {
  protected:
    void SetUp() override {
        dialog();
        stopactivity();
        MClimitsetting = 3;
        exactendgame = false;
        legalmarks = true;
        dialog().setdeveloper(false);
        saved_ = dialog().chooseplayers;
        static int n = 0;
        marker = "---- faults " + std::to_string(++n);
        logprint("%s", marker.c_str());
    }
    void TearDown() override {
        stopactivity();
        dialog().chooseplayers = saved_;
        exactendgame = false;
        legalmarks = true;
    }
    std::string marker;

  private:
    std::function<std::pair<int, int>()> saved_;
};

bool idle() {
    return waitfor([] { return running() == Activity::none; }, 60000);
}

// Opens the game in a file through the menu, with the players the question is answered with.
void opengamefile(const std::string& path, std::pair<int, int> players) {
    ChooseFile hook([&] { return path; });
    dialog().chooseplayers = [players] { return players; };
    menupick(onboard(), QStringLiteral("Open game…"));
}

std::string writefile(const char* name, const std::string& text) {
    const std::string path = tmppath(name);
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

// A game from the start, its moves chosen by rule (the legal moves in square order, the
// (step * 7 + seed)-th of them), up to the first position with white to move and at most
// `empties` empty squares where accept holds: its transcript and that position. Passes are
// left out of the transcript, as a player writes it.
struct Line {
    std::string moves;
    Board b;
};
template <class Accept> Line whitetomove(int empties, Accept accept) {
    for (int seed = 0; seed < 500; ++seed) {
        Line l;
        startposition(l.b);
        int k = BLACK;
        for (int step = 0; !gameover(l.b); ++step) {
            if (!hasmove(l.b, k)) k = macroinv(k);
            if (k == WHITE && emptycount(l.b) <= empties) {
                if (accept(l.b)) return l;
                break;
            }
            std::vector<Pos> legal;
            for (Pos p = FIRSTSQ; p <= LASTSQ; ++p)
                if (canput(l.b, k, p)) legal.push_back(p);
            const Pos p = legal[static_cast<size_t>(step * 7 + seed) % legal.size()];
            putstone(l.b, k, p);
            l.moves += squarename(p);
            k = macroinv(k);
        }
    }
    ADD_FAILURE() << "no such game";
    return {};
}

bool anycolour(QRgb c) {
    for (int y = BOARD_TOP; y < BOARD_TOP + 8 * SQUARE_PX; ++y)
        for (int x = BOARD_LEFT; x < BOARD_LEFT + 8 * SQUARE_PX; ++x)
            if (px(x, y) == c) return true;
    return false;
}

// The squares whose middle shows a legal-move dot.
std::set<Pos> dotted() {
    std::set<Pos> out;
    for (Pos p = FIRSTSQ; p <= LASTSQ; ++p)
        if (isplaying(p) && pxat(p) == DOT) out.insert(p);
    return out;
}

// ---- D1: after 表示 the position shown is the one the inspections search

TEST_F(Faults, InspectionsSearchTheReplayedPosition) {
    const std::string path = writefile("replay.kif", "51\n58\n30\n"); // f5 d6 c3
    ChooseFile hook([&] { return path; });
    press(IDC_REPLAY);
    ASSERT_TRUE(idle());
    Board shown;
    startposition(shown);
    putstone(shown, BLACK, posof(5, 6));
    putstone(shown, WHITE, posof(6, 4));
    putstone(shown, BLACK, posof(3, 3));
    EXPECT_EQ(board, shown);
    EXPECT_EQ(turn.load(), WHITE);
    EXPECT_EQ(moveno.load(), 4);
    EXPECT_EQ(px(middle(posof(3, 3)).x() + 12, middle(posof(3, 3)).y()), 0x000000u); // C3 drawn
    EXPECT_EQ(pxat(posof(3, 3)), YELLOW);                                            // marked

    const std::set<Pos> legal = legalsquares(shown, WHITE);
    redraw(board, 0);
    const QImage bare = dialog().image();
    for (int id : {IDC_NEXTMOVE, IDC_REPEAT}) {
        press(id);
        ASSERT_TRUE(idle());
        const std::set<Pos> numbered = changed(bare, dialog().image());
        EXPECT_FALSE(numbered.empty()) << id;
        for (Pos p : numbered) EXPECT_TRUE(legal.count(p)) << id << ": a number on " << p;
        // The search's own summary: move 4, white to move.
        if (id == IDC_NEXTMOVE) {
            EXPECT_TRUE(statustext().starts_with("4手 白番 po")) << statustext();
        }
    }
    logprint("%s", marker.c_str());
    press(IDC_SHOWHASH);
    ASSERT_TRUE(idle());
    const std::vector<std::string> lines = logsince(marker);
    ASSERT_GE(lines.size(), 2u);
    for (size_t i = 1; i < lines.size(); ++i) {
        int col = 0, row = 0;
        ASSERT_EQ(std::sscanf(lines[i].c_str(), "[%d,%d]", &col, &row), 2) << lines[i];
        EXPECT_TRUE(legal.count(posof(row, col))) << lines[i];
    }
}

// ---- D2: the match's board follows its moves

TEST_F(Faults, MatchRedrawsTheBoardEachMove) {
    press(IDC_SELFFIGHT);
    ASSERT_TRUE(waitfor([] { return currenthistory().plies.size() >= 8; }, 60000));
    stopactivity(); // after the move being drawn
    const GameHistory h = currenthistory();
    EXPECT_EQ(lastposition(h).board, board);
    for (Pos p = FIRSTSQ; p <= LASTSQ; ++p) {
        if (!isplaying(p)) continue;
        const QRgb want = board[p] == BLACK ? 0x000000u : board[p] == WHITE ? 0xFFFFFFu : BOARDC;
        EXPECT_EQ(px(middle(p).x() + 12, middle(p).y()), want) << squarename(p);
    }
    EXPECT_EQ(pxat(h.plies.back().pos), YELLOW);
}

// ---- D3: only a move played moves the last-move mark

TEST_F(Faults, IllegalClickLeavesTheMarkOnTheLastMove) {
    press(IDC_HUMAN);
    ASSERT_TRUE(waitfor([] { return lastline() == "B:Please play"; }));
    clickboard(posof(3, 4)); // D3
    ASSERT_TRUE(waitfor([] { return lastline() == "W:Please play"; }));
    ASSERT_TRUE(waitfor([] { return pxat(posof(3, 4)) == YELLOW; }));
    for (Pos p : {posof(1, 1), posof(4, 4), posof(3, 4)}) { // empty, a disc, the mark's own
        logprint("%s", marker.c_str());
        clickboard(p);
        ASSERT_TRUE(waitfor([] { return lastline() == "Illegal move"; })) << p;
        QTest::qWait(250); // the picture drawn again after the refusal
        EXPECT_EQ(pxat(posof(3, 4)), YELLOW) << p;
        if (p != posof(3, 4)) {
            EXPECT_NE(pxat(p), YELLOW) << p;
        }
    }
    EXPECT_EQ(currenthistory().plies.size(), 1u);
}

// ---- D4: Open game reads and checks the file before it asks who plays

TEST_F(Faults, OpenGameAsksOnlyAboutALegalGame) {
    int asked = 0;
    std::pair<int, int> answer{1, 1};
    std::string path = writefile("bad.txt", "f5f5\n");
    ChooseFile hook([&] { return path; });
    auto open = [&] {
        dialog().chooseplayers = [&] {
            ++asked;
            return answer;
        };
        menupick(onboard(), QStringLiteral("Open game…"));
    };
    open();
    EXPECT_EQ(asked, 0);
    EXPECT_TRUE(lastline().starts_with("*** not a game: " + path)) << lastline();

    path = writefile("good.txt", "f5d6c3\n");
    answer = {-1, -1}; // cancelled: nothing changes, nothing logged
    logprint("%s", marker.c_str());
    open();
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(logsince(marker).empty());

    answer = {1, 1};
    open();
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(logsince(marker).front(), "=== game opened: 3 moves");
    EXPECT_TRUE(waitfor([] { return currenthistory().plies.size() == 3; }));
}

// ---- D5: the log wraps a long line and never scrolls sideways

TEST_F(Faults, LogWrapsLongLinesAndKeepsTheirStartInView) {
    const std::string line =
        "*** not a game: " + tmppath("a-game-record-with-a-rather-long-name-from-last-week.kif") +
        " (line 12: illegal move 51 for white)";
    for (int i = 0; i < LOG_LINES; ++i) logprint("%s", line.c_str());
    uirefresh();
    QTest::qWait(50);
    QPlainTextEdit* log = logfield();
    EXPECT_EQ(log->horizontalScrollBar()->maximum(), 0);
    EXPECT_EQ(log->horizontalScrollBar()->value(), 0);
    const QTextBlock last = log->document()->lastBlock();
    ASSERT_EQ(last.text().toStdString(), line);
    const QTextLayout* layout = last.layout();
    EXPECT_GT(layout->lineCount(), 1);
    for (int i = 0; i < layout->lineCount(); ++i)
        EXPECT_LE(layout->lineAt(i).naturalTextWidth(), log->viewport()->width()) << i;
    // Both ends of the line are on screen.
    QTextCursor c(last);
    const QRect start = log->cursorRect(c);
    c.movePosition(QTextCursor::EndOfBlock);
    const QRect end = log->cursorRect(c);
    for (const QRect& r : {start, end}) {
        EXPECT_TRUE(log->viewport()->rect().contains(r.center()))
            << r.x() << "," << r.y() << " in " << log->viewport()->width() << "x"
            << log->viewport()->height();
    }
}

// ---- D6: the status line says what is current, or nothing

TEST_F(Faults, NewGameAndTakeBackClearTheStatusLine) {
    press(IDC_BLACKHUMAN);
    ASSERT_TRUE(waitfor([] { return currenthistory().standing == Standing::waiting; }));
    auto reply = [] {
        clickboard(posof(5, 6)); // F5; the engine replies
        return waitfor([] { return currenthistory().plies.size() == 2; }) &&
               waitfor([] { return statusfield()->text().startsWith(QStringLiteral("白は")); });
    };
    auto blank = [] {
        return waitfor([] {
            return statusfield()->text().isEmpty() && statusfield()->toolTip().isEmpty() &&
                   statustext().empty() && plaintext().empty();
        });
    };
    ASSERT_TRUE(reply());
    EXPECT_FALSE(statusfield()->toolTip().isEmpty()); // the search's summary behind it
    menupick(onboard(), QStringLiteral("Take back"));
    ASSERT_TRUE(waitfor([] { return currenthistory().plies.empty(); }));
    EXPECT_TRUE(blank());
    ASSERT_TRUE(reply());
    press(IDC_HUMAN);
    ASSERT_TRUE(waitfor([] { return currenthistory().plies.empty(); }));
    EXPECT_TRUE(blank());
    QTest::qWait(300);
    EXPECT_TRUE(statusfield()->text().isEmpty());
}

TEST_F(Faults, PlayButtonStoppingYYYYYLeavesNoProgress) {
    MClimitsetting = 300;
    resetgame();
    moveno = 20; // the value network: each search takes a while
    press(IDC_REPEAT);
    ASSERT_TRUE(waitfor([] { return statustext() == "YYYYY 2/100"; }, 60000));
    press(IDC_HUMAN);
    ASSERT_TRUE(waitfor([] { return lastline() == "B:Please play"; }));
    QTest::qWait(300);
    EXPECT_EQ(statustext(), "");
    EXPECT_EQ(statusfield()->text(), QString());
    dialog().setdeveloper(true);
    EXPECT_EQ(statusfield()->text(), QString());
}

// The hint's legend lasts as long as its numbers: a refused click, a move, take back and an
// opened game take the numbers off the board and the legend with them.
TEST_F(Faults, HintLegendGoesWithItsNumbers) {
    press(IDC_HUMAN);
    ASSERT_TRUE(waitfor([] { return lastline() == "B:Please play"; }));
    auto hint = [] {
        menupick(onboard(), QStringLiteral("Hint"));
        return waitfor([] { return statusfield()->text().startsWith(QStringLiteral("ヒント")); });
    };
    ASSERT_TRUE(hint());
    clickboard(posof(1, 1)); // refused: the board drawn again, without the numbers
    ASSERT_TRUE(waitfor([] { return lastline() == "Illegal move"; }));
    EXPECT_TRUE(waitfor([] { return statusfield()->text().isEmpty(); }));

    ASSERT_TRUE(hint());
    clickboard(posof(5, 6)); // F5
    EXPECT_TRUE(
        waitfor([] { return statusfield()->text() == QStringLiteral("黒は f5 に打ちました"); }));

    ASSERT_TRUE(hint());
    menupick(onboard(), QStringLiteral("Take back"));
    ASSERT_TRUE(waitfor([] { return currenthistory().plies.empty(); }));
    EXPECT_TRUE(waitfor([] { return statusfield()->text().isEmpty(); }));

    ASSERT_TRUE(waitfor([] { return currenthistory().standing == Standing::waiting; }));
    ASSERT_TRUE(hint());
    opengamefile(writefile("hint.txt", "f5d6\n"), {1, 1});
    ASSERT_TRUE(waitfor([] { return currenthistory().plies.size() == 2; }));
    EXPECT_TRUE(waitfor([] { return statusfield()->text().isEmpty(); }));
}

// ---- D7: a proven result in words

TEST_F(Faults, ProvenResultInWords) {
    MClimitsetting = 300;
    const Line l = whitetomove(
        3, [](const Board& b) { return emptycount(b) >= 2 && exactscore(b, WHITE) != 0; });
    const bool wins = exactscore(l.b, WHITE) > 0;
    opengamefile(writefile("proven.txt", l.moves + "\n"), {1, 0}); // the engine plays white
    ASSERT_TRUE(waitfor([&] {
        const GameHistory h = currenthistory();
        return h.standing != Standing::thinking &&
               std::any_of(h.plies.begin(), h.plies.end(),
                           [](const Ply& p) { return p.said.kind != Verdict::none; });
    }));
    const GameHistory h = currenthistory();
    Ply engine{};
    for (const Ply& p : h.plies)
        if (p.colour == WHITE && p.said.kind != Verdict::none) engine = p;
    ASSERT_NE(engine.pos, 0);
    const std::string words = wins ? "白の勝ち確定" : "白の負け確定";
    EXPECT_EQ(engine.said, (Verdict{Verdict::proven, wins ? 1 : -1}));
    // Where the window tells the move to a player: never "確率=10.00", the words instead.
    if (h.plies.back() == engine) {
        const std::string said = "白は " + squarename(engine.pos) + " に打ちました — " + words;
        EXPECT_TRUE(waitfor([&] { return statusfield()->text().toStdString() == said; }))
            << statusfield()->text().toStdString();
        EXPECT_TRUE(waitfor([&] { return gameline().endsWith(QString::fromStdString(words)); }))
            << gameline().toStdString();
    }
    EXPECT_FALSE(statusfield()->text().contains(QStringLiteral("確率")));
}

// ---- D8: one convention for margins: the empty squares count for the winner

// Black to move has H8 only, which takes white's last disc with nine squares left empty.
const Board WIPEOUT = parseboard({"XXXXXXXX", "XXXXXXXX", "XXXXXXXX", "XXXXXXXX", "XXXXXXXX",
                                  "XXXX...X", "XXXX...O", "XXXX...."});

TEST_F(Faults, SolversFigureAndTheResultLineAgree) {
    startplay(Activity::game, [] {
        board = WIPEOUT;
        turn = BLACK;
        moveno = 52;
        blackhuman = 1;
        whitehuman = 1;
        sethistory({});
        gamethread();
    });
    ASSERT_TRUE(waitfor([] { return lastline() == "B:Please play"; }));
    const Pos h8 = posof(8, 8);
    ASSERT_EQ(legalsquares(WIPEOUT, BLACK), std::set<Pos>{h8});
    SquareNumbers margins;
    ASSERT_TRUE(exactmargins(WIPEOUT, BLACK, 0, margins));
    ASSERT_EQ(margins[h8], 64); // 55 discs to none, and the nine empty squares
    QTest::qWait(200);
    const QImage before = dialog().image();
    menupick(onboard(), QStringLiteral("Hint"));
    ASSERT_TRUE(waitfor([] { return statusfield()->text().contains(QStringLiteral("最終石差")); }));
    EXPECT_EQ(changed(before, dialog().image()), std::set<Pos>{h8}); // "+64" on H8 alone
    clickboard(h8);
    EXPECT_TRUE(waitfor([] {
        return gameline() == QStringLiteral("黒 55 – 0 白, 黒の勝ち (+64)");
    })) << gameline().toStdString();
    EXPECT_EQ(lastline(), "Black win 55"); // the log's line as it always was
    EXPECT_EQ(statusfield()->text(), QStringLiteral("終局: 黒の勝ち (+64)"));
}

// ---- D9: numbers large enough to read; a zero is no eight

// The columns of im's rows [y0, y1) in [x0, x1) that hold dark ink, as runs (first, last).
std::vector<std::pair<int, int>> inkruns(const QImage& im, int x0, int x1, int y0, int y1,
                                         bool vertical = false, int at = 0) {
    auto dark = [&](int x, int y) {
        const QRgb c = im.pixel(x, y);
        return qRed(c) + qGreen(c) + qBlue(c) < 224;
    };
    std::vector<std::pair<int, int>> runs;
    const int from = vertical ? y0 : x0, to = vertical ? y1 : x1;
    for (int i = from; i < to; ++i) {
        bool ink = false;
        if (vertical)
            ink = dark(at, i);
        else
            for (int y = y0; y < y1 && !ink; ++y) ink = dark(i, y);
        if (!ink) continue;
        if (!runs.empty() && runs.back().second == i - 1)
            runs.back().second = i;
        else
            runs.push_back({i, i});
    }
    return runs;
}

TEST_F(Faults, NumbersAreReadable) {
    startposition(board);
    int upper[100] = {}, lower[100] = {};
    upper[posof(1, 1)] = 1000;
    lower[posof(1, 1)] = 888;
    upper[posof(1, 2)] = -1000;
    boardNumbers2(upper, lower);
    const QImage im = dialog().image();
    const int left = squareleft(1), top = squaretop(1);
    struct Row {
        int y0, y1;
        size_t glyphs;
        int crossings; // ink runs down the middle of each glyph after the first
    } rows[] = {{top + 2, top + 20, 4, 2}, {top + 20, top + 39, 3, 3}};
    for (const Row& r : rows) {
        const auto glyphs = inkruns(im, left + 1, left + 40, r.y0, r.y1);
        ASSERT_EQ(glyphs.size(), r.glyphs);
        // Tall enough to read: the ink of a digit spans at least ten rows.
        const auto height = inkruns(im, left + 1, left + 40, r.y0, r.y1, true,
                                    (glyphs[1].first + glyphs[1].second) / 2);
        ASSERT_FALSE(height.empty());
        EXPECT_GE(height.back().second - height.front().first + 1, 10);
        for (size_t g = r.glyphs == 4 ? 1 : 0; g < glyphs.size(); ++g) {
            const int x = (glyphs[g].first + glyphs[g].second) / 2;
            EXPECT_EQ(inkruns(im, 0, 0, r.y0, r.y1, true, x).size(),
                      static_cast<size_t>(r.crossings))
                << "glyph " << g << " at row " << r.y0;
        }
    }
    // "-1000" fits its square, clear of the grid lines.
    const auto wide = inkruns(im, squareleft(2) + 1, squareleft(2) + 40, top + 2, top + 20);
    ASSERT_FALSE(wide.empty());
    EXPECT_GT(wide.front().first, squareleft(2) + 1);
    EXPECT_LT(wide.back().second, squareleft(2) + 39);
    redraw(board, 0);
}

// ---- Legal-move dots

TEST_F(Faults, DotsOnTheLegalSquaresWhileAPersonIsAsked) {
    press(IDC_HUMAN);
    ASSERT_TRUE(waitfor([] { return lastline() == "B:Please play"; }));
    Board b;
    startposition(b);
    EXPECT_TRUE(waitfor([&] { return dotted() == legalsquares(b, BLACK); }));
    bool checked = false;
    menupick(onboard(), QStringLiteral("Legal moves"), &checked);
    EXPECT_TRUE(checked); // on at start
    EXPECT_TRUE(waitfor([] { return !anycolour(DOT); }));
    menupick(onboard(), QStringLiteral("Legal moves"), &checked);
    EXPECT_FALSE(checked);
    EXPECT_TRUE(waitfor([&] { return dotted() == legalsquares(b, BLACK); }));
    clickboard(posof(5, 6)); // F5: white is asked
    putstone(b, BLACK, posof(5, 6));
    ASSERT_TRUE(waitfor([] { return lastline() == "W:Please play"; }));
    EXPECT_TRUE(waitfor([&] { return dotted() == legalsquares(b, WHITE); }));
}

TEST_F(Faults, NoDotsWhileTheEngineThinks) {
    press(IDC_BLACKHUMAN);
    ASSERT_TRUE(waitfor([] { return lastline() == "B:Please play"; }));
    ASSERT_TRUE(waitfor([] { return anycolour(DOT); }));
    MClimitsetting = 200000; // rollouts at move 2: long enough to look
    clickboard(posof(5, 6));
    ASSERT_TRUE(waitfor([] { return currenthistory().standing == Standing::thinking; }));
    QTest::qWait(250); // the engine's turn drawn
    const bool dots = anycolour(DOT);
    const bool stillthinking = currenthistory().standing == Standing::thinking;
    MClimit = 0; // end the search
    MClimitsetting = 3;
    if (!stillthinking) GTEST_SKIP() << "the engine answered before the picture was looked at";
    EXPECT_FALSE(dots);
}

// ---- Plain words, the developer's summary behind them

TEST_F(Faults, StatusLineInPlainWordsWithTheSummaryBehind) {
    press(IDC_BLACKHUMAN);
    ASSERT_TRUE(waitfor([] { return lastline() == "B:Please play"; }));
    clickboard(posof(5, 6)); // F5
    ASSERT_TRUE(waitfor([] { return currenthistory().plies.size() == 2; }));
    ASSERT_TRUE(waitfor([] { return statusfield()->text().startsWith(QStringLiteral("白は")); }));
    const std::string words = statusfield()->text().toStdString();
    std::smatch m;
    ASSERT_TRUE(
        std::regex_match(words, m, std::regex("白は ([a-h][1-8]) に打ちました — 勝率 (\\d+)%")))
        << words;
    const Ply reply = currenthistory().plies[1];
    EXPECT_EQ(m[1].str(), squarename(reply.pos));
    EXPECT_EQ(reply.said, (Verdict{Verdict::chance, std::stoi(m[2].str())}));
    const std::string line =
        "黒の番です · 黒 3 – 3 白 · 白 " + m[1].str() + " (勝率 " + m[2].str() + "%)";
    EXPECT_TRUE(waitfor([&] { return gameline().toStdString() == line; }))
        << gameline().toStdString();
    // The developer's summary: the tooltip, and the line itself while its item is checked.
    const QString summary = statusfield()->toolTip();
    EXPECT_TRUE(std::regex_search(summary.toStdString(), std::regex("^2手 白番 po\\d+ 確率=")))
        << summary.toStdString();
    bool checked = true;
    menupick(QPoint(600, 500), QStringLiteral("Developer's summary"), &checked);
    EXPECT_FALSE(checked); // off at start
    EXPECT_EQ(statusfield()->text(), summary);
    menupick(QPoint(600, 500), QStringLiteral("Developer's summary"), &checked);
    EXPECT_TRUE(checked);
    EXPECT_EQ(statusfield()->text().toStdString(), words);
    // The log as it always was.
    EXPECT_EQ(logsince(marker), (std::vector<std::string>{"B:Please play", "B:Please play"}));
}

// ---- Exact figures near the end

// With the exact solver on, the engine's move is told with its exact margin in both status
// lines (no earlier search's summary stays behind) and under the board.
TEST_F(Faults, SolverMoveToldInDiscs) {
    bool checked = true;
    menupick(QPoint(600, 500), QStringLiteral("Exact end-game solver"), &checked);
    ASSERT_FALSE(checked);
    ASSERT_TRUE(exactendgame.load());
    detailprint("an earlier search's summary");
    const Line l = whitetomove(12, [](const Board&) { return true; });
    const int score = endsolve(l.b, WHITE).score;
    opengamefile(writefile("exact.txt", l.moves + "\n"), {1, 0}); // the engine plays white
    ASSERT_TRUE(waitfor([] {
        const GameHistory h = currenthistory();
        return h.standing != Standing::thinking &&
               std::any_of(h.plies.begin(), h.plies.end(),
                           [](const Ply& p) { return p.said.kind == Verdict::exact; });
    }));
    const GameHistory h = currenthistory();
    // The first move after the opened ones is the engine's.
    size_t first = 0;
    for (Board b = h.start; first < h.plies.size() && b != l.b; ++first)
        if (h.plies[first].pos != 0) putstone(b, h.plies[first].colour, h.plies[first].pos);
    while (first < h.plies.size() && h.plies[first].pos == 0) ++first;
    ASSERT_LT(first, h.plies.size());
    const Ply engine = h.plies[first];
    EXPECT_EQ(engine.colour, WHITE);
    EXPECT_EQ(engine.said, (Verdict{Verdict::exact, score}));
    std::string words = score == 0 ? "引き分け確定"
                                   : "白の " + std::to_string(std::abs(score)) + " 石" +
                                         (score > 0 ? "勝ち確定" : "負け確定");
    if (first + 1 == h.plies.size()) {
        const std::string said = "白は " + squarename(engine.pos) + " に打ちました — " + words;
        EXPECT_TRUE(waitfor([&] { return statusfield()->text().toStdString() == said; }))
            << statusfield()->text().toStdString();
        EXPECT_EQ(statustext(), said); // the developer's line too
        const QString line = QString::fromStdString("白 " + squarename(engine.pos) + ": " + words);
        EXPECT_TRUE(waitfor([&] { return gameline().endsWith(line); })) << gameline().toStdString();
        // The longest of the lines under the board still fits its label.
        const QLabel* label = dialog().gameline();
        EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), label->width())
            << gameline().toStdString();
    }
    const std::vector<std::string> lines = logsince(marker);
    EXPECT_NE(std::find_if(lines.begin(), lines.end(),
                           [&](const std::string& s) {
                               return s.starts_with("Exact: " + squarename(engine.pos));
                           }),
              lines.end());
}

// Not a check: scripts/screenshots runs it for the README's picture of a game against the engine
// at the window's level (500 playouts): two moves each, then a hint over the legal-move dots.
TEST_F(Faults, DISABLED_GameScreenshot) {
    const char* shot = std::getenv("KELMO_GAME_SHOT");
    ASSERT_TRUE(shot) << "KELMO_GAME_SHOT names the file";
    MClimitsetting = 500;
    press(IDC_BLACKHUMAN);
    for (const Pos p : {posof(5, 6), posof(3, 4)}) { // f5, then d3 or the first legal square
        ASSERT_TRUE(waitfor([] { return currenthistory().standing == Standing::waiting; }, 60000));
        Pos move = p;
        if (!canput(board, BLACK, move))
            for (move = FIRSTSQ; move <= LASTSQ && !canput(board, BLACK, move); ++move) {
            }
        const size_t before = currenthistory().plies.size();
        clickboard(move);
        ASSERT_TRUE(waitfor([&] { return currenthistory().plies.size() >= before + 2; }, 60000));
    }
    ASSERT_TRUE(waitfor([] { return currenthistory().standing == Standing::waiting; }, 60000));
    menupick(onboard(), QStringLiteral("Hint"));
    ASSERT_TRUE(
        waitfor([] { return statusfield()->text().startsWith(QStringLiteral("ヒント")); }, 60000));
    QTest::qWait(300);
    ASSERT_TRUE(dialog().grab().save(QString::fromUtf8(shot)));
}

} // namespace

int main(int argc, char** argv) { return windowtestmain(argc, argv); }
