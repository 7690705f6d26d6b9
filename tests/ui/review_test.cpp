// Reviewing a game in the window, on Qt's offscreen platform with real mouse and key events:
// stepping keeps the game, the graph's points and marks, the mistake in a thrown-away ending,
// Play from here, and what ends or refuses a review.
#include "ui/review.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextBlock>
#include <cstdlib>
#include <fstream>
#include <string>

#include "board/rules.h"
#include "game/activity.h"
#include "game/gamethread.h"
#include "game/history.h"
#include "game/reviewgame.h"
#include "report/report.h"
#include "search/driver.h"
#include "search/workers.h"
#include "testboard.h"
#include "ui/controls.h"
#include "ui/dialog.h"

namespace {

// Made by the first test that needs it; main ends it before the application object.
CKelmoDlg* made = nullptr;
CKelmoDlg& dialog() {
    if (!made) {
        made = new CKelmoDlg;
        made->startup();
        made->show();
    }
    return *made;
}

ReviewPanel& panel() { return dialog().review(); }

// Centre of the square (col, row), and one of its pixels.
int cx(int col) { return 160 + 40 * col; }
int cy(int row) { return 60 + 40 * row; }
// Off the square's middle, where a legal-move dot sits, but inside the last move's mark.
QRgb px(Pos p) { return dialog().image().pixel(cx(p % 9) + 7, cy(p / 9)) & 0xFFFFFF; }

// The colour each square of b shows on the board picture.
QRgb colourof(const Board& b, Pos p) {
    return b[p] == BLACK ? 0x000000u : b[p] == WHITE ? 0xFFFFFFu : 0xE0A040u;
}
// True when every square of the picture shows b, the last move's square marked (its centre
// yellow).
bool shows(const Board& b, Pos mark = 0) {
    for (Pos p = FIRSTSQ; p <= LASTSQ; ++p)
        if (isplaying(p) && px(p) != (p == mark ? 0xFFFF00u : colourof(b, p))) return false;
    return true;
}
// The same for the position after n plies of h, marked as the review marks it.
bool shows(const GameHistory& h, size_t n) {
    return shows(positionafter(h, n).board, n > 0 ? h.plies[n - 1].pos : 0);
}

template <class P> bool waitfor(P pred, int ms = 60000) {
    for (int i = 0; i < ms / 20 && !pred(); ++i) QTest::qWait(20);
    return pred();
}

std::string lastline() {
    std::string t = logtext();
    t.resize(t.size() - 2);
    return t.substr(t.rfind("\r\n") + 2);
}

// Opens the right-click menu at p and picks the item with the caption.
void menupick(QPoint p, const QString& caption) {
    QTimer::singleShot(50, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_NE(menu, nullptr);
        for (QAction* a : menu->actions())
            if (a->text() == caption) {
                QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(a).center());
                return;
            }
        ADD_FAILURE() << "no menu item " << caption.toStdString();
        menu->close();
    });
    QContextMenuEvent e(QContextMenuEvent::Mouse, p, dialog().mapToGlobal(p));
    QApplication::sendEvent(&dialog(), &e);
}
void gamemenu(const QString& caption) { menupick(QPoint(300, 200), caption); }

void key(Qt::Key k) { QTest::keyClick(&dialog(), k); }
void click(const char* caption) {
    QPushButton* b = panel().button(QString::fromUtf8(caption));
    ASSERT_NE(b, nullptr) << caption;
    QTest::mouseClick(b, Qt::LeftButton);
}

QString line() { return dialog().gameline()->text(); }
QString movelist() { return dialog().movelist()->toPlainText(); }
// The text the move list highlights (the cursor's move), "" for none.
QString highlighted() {
    const auto sel = dialog().movelist()->extraSelections();
    return sel.isEmpty() ? QString() : sel.first().cursor.selectedText();
}

// Waits until the review has analysed every position and the window has drawn them.
bool analysed() {
    return waitfor([] {
        return !panel().analysis().running() && panel().positions() > 0 &&
               panel().curve()->count() == static_cast<int>(panel().positions());
    });
}

// The window's height outside a review.
int normalheight() { return qRound(300 * DLU); }

class WindowReview : public ::testing::Test {
  protected:
    void SetUp() override {
        dialog();
        stopactivity();
        if (panel().active()) panel().close();
        MClimitsetting = 3;
        blackhuman = whitehuman = 0;
    }
    void TearDown() override {
        stopactivity();
        if (panel().active()) panel().close();
        waitidle();
    }
};

GameHistory fromstart(const std::vector<const char*>& moves) {
    GameHistory h;
    startposition(h.start);
    int k = BLACK;
    for (const char* m : moves) {
        h.plies.push_back({k, squareat(m)});
        k = macroinv(k);
    }
    return h;
}

// Stepping (keys and buttons) shows each position in turn and keeps the later moves; the
// graph gets one point per position.
TEST_F(WindowReview, StepsBackAndForthKeepingTheGame) {
    const GameHistory h = fromstart({"f5", "d6", "c3", "d3", "c4"});
    QApplication::clipboard()->setText(QStringLiteral("f5d6c3d3c4"));
    gamemenu(QStringLiteral("Review from clipboard"));
    ASSERT_TRUE(panel().active());
    EXPECT_EQ(dialog().height(), normalheight() + ReviewPanel::STRIP_HEIGHT);
    EXPECT_TRUE(panel().strip()->isVisible());
    EXPECT_EQ(panel().cursor(), 5u);
    EXPECT_TRUE(shows(h, 5));
    EXPECT_EQ(movelist(), QStringLiteral("f5 d6 c3 d3 c4"));
    EXPECT_EQ(highlighted(), QStringLiteral("c4"));
    ASSERT_TRUE(analysed());
    // The moves, each with a "?" if the few playouts here found it a mistake.
    const QString moves = movelist();
    EXPECT_EQ(QString(moves).remove(QLatin1Char('?')), QStringLiteral("f5 d6 c3 d3 c4"));
    EXPECT_EQ(panel().curve()->count(), 6); // one point per position
    for (int i = 0; i < 6; ++i) EXPECT_EQ(panel().curve()->at(i).x(), i);
    EXPECT_EQ(statustext(), "Review 6/6");

    // Each step shows the position after that many plies; the list stays whole.
    struct Step {
        std::function<void()> act;
        size_t at;
        const char* moved; // the highlighted move
    } const steps[] = {
        {[] { key(Qt::Key_Left); }, 4, "d3"},  {[] { key(Qt::Key_Left); }, 3, "c3"},
        {[] { key(Qt::Key_Home); }, 0, ""},    {[] { key(Qt::Key_Left); }, 0, ""},
        {[] { click(">"); }, 1, "f5"},         {[] { key(Qt::Key_Right); }, 2, "d6"},
        {[] { click("<"); }, 1, "f5"},         {[] { click(">|"); }, 5, "c4"},
        {[] { key(Qt::Key_Right); }, 5, "c4"}, {[] { click("|<"); }, 0, ""},
        {[] { key(Qt::Key_End); }, 5, "c4"},
    };
    for (const Step& s : steps) {
        s.act();
        EXPECT_EQ(panel().cursor(), s.at);
        EXPECT_TRUE(shows(h, s.at)) << s.at;
        EXPECT_EQ(movelist(), moves) << s.at;
        EXPECT_EQ(highlighted().remove(QLatin1Char('?')), QString::fromUtf8(s.moved)) << s.at;
        // The cursor's vertical line stands at the position.
        ASSERT_EQ(panel().cursorline()->count(), 2);
        EXPECT_EQ(panel().cursorline()->at(0).x(), static_cast<double>(s.at));
        // The line under the board names the side to move and a legal best move.
        const GamePosition at = positionafter(h, s.at);
        EXPECT_TRUE(line().startsWith(at.turn == BLACK ? QStringLiteral("黒 勝率 ")
                                                       : QStringLiteral("白 勝率 ")))
            << line().toStdString();
        const QString best = line().section(QStringLiteral("最善 "), 1);
        EXPECT_TRUE(canput(at.board, at.turn, squareat(best.toStdString()))) << s.at;
    }
    // The keys reach the review wherever the focus is.
    dialog().control(IDC_LOG)->setFocus();
    key(Qt::Key_Left);
    EXPECT_EQ(panel().cursor(), 4u);
    // The shared game was never touched.
    EXPECT_EQ(currenthistory().plies.size(), 0u);

    click("Close review");
    EXPECT_FALSE(panel().active());
    EXPECT_FALSE(panel().strip()->isVisible());
    EXPECT_EQ(dialog().height(), normalheight());
    EXPECT_TRUE(shows(board));
    EXPECT_EQ(statustext(), ""); // no stale progress
}

// A won ending thrown away: the solver marks the one losing move in the move list and on the
// graph; the line under the board gives the exact margins; a click on the graph's point
// moves the cursor there.
TEST_F(WindowReview, MarksTheBlunderOfAThrownEnding) {
    GameHistory h = thrownwin();
    sethistory(h);
    gamemenu(QStringLiteral("Review game"));
    ASSERT_TRUE(panel().active());
    ASSERT_TRUE(analysed());
    const QString list = movelist();
    EXPECT_TRUE(list.startsWith(QStringLiteral("b7? "))) << list.toStdString();
    EXPECT_EQ(list.count(QLatin1Char('?')), 1);
    // The mistake in red.
    QTextCursor c(dialog().movelist()->document());
    c.setPosition(1);
    EXPECT_EQ(c.charFormat().foreground().color(), QColor(0xD0, 0x10, 0x10));
    c.setPosition(5);
    EXPECT_NE(c.charFormat().foreground().color(), QColor(0xD0, 0x10, 0x10));
    // On the graph: one mark, where the chance fell (the position after b7, a draw).
    ASSERT_EQ(panel().marks()->count(), 1);
    EXPECT_EQ(panel().marks()->at(0), QPointF(1, 50));
    EXPECT_EQ(panel().curve()->at(0), QPointF(0, 100));

    key(Qt::Key_Home);
    EXPECT_EQ(line(), QStringLiteral("黒 +30 確定 · 最善 a6"));
    key(Qt::Key_Right);
    EXPECT_TRUE(line().startsWith(QStringLiteral("白 +0 確定 · 最善 "))) << line().toStdString();
    key(Qt::Key_End);
    EXPECT_EQ(line(), QStringLiteral("終局 · 引き分け"));

    // A real click on the mark's point.
    QChart* chart = panel().graph()->chart();
    const QPointF scene = chart->mapToScene(chart->mapToPosition(QPointF(1, 50), panel().marks()));
    const QPoint at = panel().graph()->mapFromScene(scene);
    QTest::mouseClick(panel().graph()->viewport(), Qt::LeftButton, {}, at);
    EXPECT_EQ(panel().cursor(), 1u);
    EXPECT_EQ(highlighted(), QStringLiteral("b7?"));
    EXPECT_TRUE(shows(h, 1));

    // Closed: the game's own move list, in plain colours, nothing highlighted.
    click("Close review");
    ASSERT_FALSE(movelist().isEmpty());
    EXPECT_EQ(movelist().count(QLatin1Char('?')), 0);
    QTextCursor plain(dialog().movelist()->document());
    plain.setPosition(1);
    EXPECT_NE(plain.charFormat().foreground().color(), QColor(0xD0, 0x10, 0x10));
    EXPECT_EQ(highlighted(), QString());
}

// Play from here leaves the review and goes on from the cursor's position with the chosen
// players; the later moves are gone from the game, not from the record.
TEST_F(WindowReview, PlayFromHereContinuesFromTheCursor) {
    QApplication::clipboard()->setText(QStringLiteral("f5d6c3d3c4"));
    gamemenu(QStringLiteral("Review from clipboard"));
    ASSERT_TRUE(panel().active());
    key(Qt::Key_Home);
    key(Qt::Key_Right);
    key(Qt::Key_Right);
    int asked = 0;
    dialog().chooseplayers = [&] {
        ++asked;
        return asked == 1 ? std::make_pair(-1, -1) : std::make_pair(1, 1);
    };
    click("Play from here"); // cancelled: the review stays
    EXPECT_TRUE(panel().active());
    click("Play from here");
    EXPECT_EQ(asked, 2);
    EXPECT_FALSE(panel().active());
    EXPECT_EQ(dialog().height(), normalheight());
    ASSERT_TRUE(waitfor([] { return currenthistory().standing == Standing::waiting; }));
    const GameHistory g = currenthistory();
    EXPECT_EQ(transcript(g), "f5d6");
    EXPECT_TRUE(g.blackhuman && g.whitehuman);
    const Board after = positionafter(fromstart({"f5", "d6"}), 2).board;
    EXPECT_EQ(board, after);
    EXPECT_EQ(turn, BLACK);
    EXPECT_TRUE(waitfor([&] { return shows(after); }));
    EXPECT_TRUE(waitfor([] { return line().startsWith(QStringLiteral("黒の番です")); }))
        << line().toStdString();
    // And it plays on: a click is a move.
    QTest::mouseClick(&dialog(), Qt::LeftButton, {}, QPoint(cx(3), cy(3))); // c3
    EXPECT_TRUE(waitfor([] { return currenthistory().plies.size() == 3; }));
}

// An opened record with a person to move: Review game stops that game and reviews it; a play
// button ends the review.
TEST_F(WindowReview, OpenedGameThenReviewThenAPlayButton) {
    char dir[] = "/tmp/kelmo-review-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string path = std::string(dir) + "/opened.txt";
    std::ofstream(path) << "f5 d6 c3 d3\n";
    dialog().choosefile = [&] { return path; };
    dialog().chooseplayers = [] { return std::make_pair(1, 0); };
    gamemenu(QStringLiteral("Open game…"));
    ASSERT_TRUE(waitfor([] { return currenthistory().standing == Standing::waiting; }));
    gamemenu(QStringLiteral("Review game"));
    ASSERT_TRUE(waitfor([] { return panel().active(); }));
    EXPECT_EQ(currenthistory().standing, Standing::stopped); // the game stopped for it
    EXPECT_EQ(panel().positions(), 5u);
    ASSERT_TRUE(analysed());
    EXPECT_EQ(movelist().remove(QLatin1Char('?')), QStringLiteral("f5 d6 c3 d3"));

    static_cast<QPushButton*>(dialog().control(IDC_HUMAN))->click();
    EXPECT_TRUE(waitfor([] { return !panel().active(); }));
    EXPECT_EQ(dialog().height(), normalheight());
    EXPECT_TRUE(waitfor([] { return lastline() == "B:Please play"; }));
    std::system((std::string("rm -rf ") + dir).c_str());
}

// What is refused, with one log line each: a clipboard that holds no legal game, no game at
// all, and a review while the engine plays.
TEST_F(WindowReview, Refusals) {
    struct Case {
        const char* clip;
        const char* line;
    } const cases[] = {
        {"f5f5", "*** not a game on the clipboard"},
        {"", "*** not a game on the clipboard (no moves)"},
        {"hello", "*** not a game on the clipboard"},
    };
    for (const Case& c : cases) {
        QApplication::clipboard()->setText(QString::fromUtf8(c.clip));
        const std::string marker = std::string("---- clipboard ") + c.clip;
        logprint("%s", marker.c_str());
        gamemenu(QStringLiteral("Review from clipboard"));
        EXPECT_FALSE(panel().active()) << c.clip;
        const std::vector<std::string> said = logsince(marker);
        ASSERT_EQ(said.size(), 1u) << c.clip;
        EXPECT_EQ(said[0].rfind(c.line, 0), 0u) << said[0];
    }
    sethistory({});
    gamemenu(QStringLiteral("Review game"));
    EXPECT_EQ(lastline(), "*** no game to review");

    MClimitsetting = 1000000; // the engine thinks until stopped
    static_cast<QPushButton*>(dialog().control(IDC_CPU))->click();
    ASSERT_TRUE(waitfor([] { return MCsearching(); }));
    gamemenu(QStringLiteral("Review game"));
    EXPECT_EQ(lastline(), "*** a game is running");
    EXPECT_FALSE(panel().active());
    MClimitsetting = 3;
    MClimit = 0; // the search ends at once
}

// Not a check: scripts/screenshots runs it to make the README's picture, the window
// reviewing a recorded game on the trained networks at the window's level, the cursor on the
// first mistake.
TEST(ReviewPicture, DISABLED_Screenshot) {
    const char* game = std::getenv("KELMO_REVIEW_GAME");
    const char* shot = std::getenv("KELMO_REVIEW_SHOT");
    ASSERT_TRUE(game && shot) << "KELMO_REVIEW_GAME and KELMO_REVIEW_SHOT name the files";
    std::ifstream in(game);
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    dialog();
    QApplication::clipboard()->setText(QString::fromStdString(text));
    gamemenu(QStringLiteral("Review from clipboard"));
    ASSERT_TRUE(panel().active()) << lastline();
    ASSERT_TRUE(waitfor(
        [] {
            return !panel().analysis().running() &&
                   panel().curve()->count() == static_cast<int>(panel().positions());
        },
        30 * 60 * 1000));
    if (panel().marks()->count() > 0)
        panel().moveto(static_cast<size_t>(panel().marks()->at(0).x()));
    QTest::qWait(300);
    ASSERT_TRUE(dialog().grab().save(QString::fromUtf8(shot)));
}

} // namespace

int main(int argc, char** argv) {
    // Tests run without a display (and are listed at build time): no platform, no window.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    char xdg[] = "/tmp/kelmo-xdg-XXXXXX";
    if (mkdtemp(xdg)) setenv("XDG_RUNTIME_DIR", xdg, 1);
    QApplication app(argc, argv);
    installfonts();
    ::testing::InitGoogleTest(&argc, argv);
    const int failed = RUN_ALL_TESTS();
    // As the program does: the dialog (with the review's thread and search) ends before the
    // application object.
    stopactivity();
    delete made;
    return failed;
}
