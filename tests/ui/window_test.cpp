// The window, on Qt's offscreen platform: start-up image, drawing, clicks, controls, the
// input box, the refresh of the texts, the fatal message box, the numbers the inspection
// commands draw, the "hash load" button and the training-data tool buttons.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFileDialog>
#include <QMenu>
#include <QMessageBox>
#include <QRegularExpression>
#include <QTest>
#include <QThread>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "board/rules.h"
#include "game/activity.h"
#include "game/engine.h"
#include "game/gametest.h"
#include "game/gamethread.h"
#include "game/history.h"
#include "game/searchview.h"
#include "search/driver.h"
#include "search/hashfile.h"
#include "search/tree.h"
#include "search/workers.h"
#include "testboard.h"
#include "ui/controls.h"
#include "ui/dialog.h"

namespace {

CKelmoDlg& dialog() {
    static CKelmoDlg* d = [] {
        auto* dlg = new CKelmoDlg;
        dlg->startup();
        dlg->show();
        return dlg;
    }();
    return *d;
}

QRgb px(int x, int y) { return dialog().image().pixel(x, y) & 0xFFFFFF; }

bool anyyellow() {
    const QImage& im = dialog().image();
    for (int y = 80; y < 400; ++y)
        for (int x = 180; x < 500; ++x)
            if ((im.pixel(x, y) & 0xFFFFFF) == 0xFFFF00) return true;
    return false;
}

// Centre of the square (col, row).
int cx(int col) { return 160 + 40 * col; }
int cy(int row) { return 60 + 40 * row; }

TEST(Window, StartImageShowsTheStartPosition) {
    dialog();
    EXPECT_EQ(px(cx(1), cy(1)), 0xE0A040u); // empty square: board colour
    EXPECT_EQ(px(cx(8), cy(8)), 0xE0A040u);
    EXPECT_EQ(px(cx(4), cy(5)), 0x000000u); // D5 black
    EXPECT_EQ(px(cx(5), cy(4)), 0x000000u); // E4 black
    EXPECT_EQ(px(cx(4), cy(4)), 0xFFFFFFu); // D4 white
    EXPECT_EQ(px(cx(5), cy(5)), 0xFFFFFFu); // E5 white
    EXPECT_EQ(px(180, 100), 0x000000u);     // grid lines
    EXPECT_EQ(px(220, 150), 0x000000u);
    EXPECT_EQ(px(200, 120), 0x000000u);
    EXPECT_EQ(px(500, 399), 0x000000u); // the last lines end one pixel short, as lines do
    EXPECT_EQ(px(499, 400), 0x000000u);
    EXPECT_EQ(px(500, 400), 0xFFFFFFu);
    EXPECT_FALSE(anyyellow());
    // Every label box holds ink: A..H above the board, 1..8 to its left.
    auto ink = [](int x0, int y0) {
        for (int y = y0; y < y0 + 12; ++y)
            for (int x = x0; x < x0 + 8; ++x)
                if (px(x, y) == 0) return true;
        return false;
    };
    for (int i = 0; i < 8; ++i) {
        EXPECT_TRUE(ink(197 + 40 * i, 62)) << "column label " << i;
        EXPECT_TRUE(ink(160, 94 + 40 * i)) << "row label " << i;
    }
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral("^リバーシ \\d\\d/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d$"))
            .match(dialog().windowTitle())
            .hasMatch())
        << dialog().windowTitle().toStdString();
}

TEST(Window, MarksAndCellValues) {
    dialog();
    Board b;
    startposition(b);
    redraw(b, 31);
    EXPECT_EQ(px(320, 180), 0xFFFF00u);
    for (Pos mark : {0, 9, 81}) {
        redraw(b, mark);
        EXPECT_FALSE(anyyellow()) << mark;
    }
    b[posof(1, 1)] = 5; // the low two bits decide: black
    b[posof(1, 2)] = 3; // a wall value draws nothing
    redraw(b, 0);
    EXPECT_EQ(px(cx(1), cy(1)), 0x000000u);
    EXPECT_EQ(px(cx(2), cy(1)), 0xE0A040u);
    startposition(b);
    redraw(b, 0);
}

TEST(Window, ClicksBecomeSquares) {
    struct Case {
        int x, y, pos;
    } cases[] = {{180, 80, 10}, {499, 399, 80}, {500, 200, 0},
                 {179, 200, 0}, {300, 79, 0},   {300, 400, 0}};
    for (const Case& c : cases) {
        clickpos = 55;
        QTest::mouseClick(&dialog(), Qt::LeftButton, {}, QPoint(c.x, c.y));
        EXPECT_EQ(clickpos.load(), c.pos) << c.x << "," << c.y;
    }
    clickpos = 0;
}

TEST(Window, ControlsAtTheirTemplatePlaces) {
    struct Place {
        int id, x, y, w, h;
        bool shown;
    };
    std::vector<Place> places = {
        {1, 0, 0, 36, 14, true}, {1001, 36, 0, 270, 14, true}, {1002, 306, 6, 114, 294, true}};
    const int ys[] = {18, 36, 54, 72, 90, 108, 126, 144, 162, 180, 198, 216, 234, 252};
    for (int i = 0; i < 14; ++i) places.push_back({1003 + i, 0, ys[i], 36, 14, i >= 2 && i <= 5});
    for (int i = 0; i < 6; ++i) places.push_back({1017 + i, 42, 18 + 18 * i, 36, 14, false});
    ASSERT_EQ(places.size(), 23u);
    for (const Place& s : places) {
        QWidget* w = dialog().control(s.id);
        ASSERT_NE(w, nullptr) << s.id;
        EXPECT_EQ(w->geometry(),
                  QRect(qRound(s.x * DLU), qRound(s.y * DLU), qRound(s.w * DLU), qRound(s.h * DLU)))
            << s.id;
        EXPECT_EQ(!w->isHidden(), s.shown) << s.id;
        EXPECT_EQ(w->objectName(), QString::number(s.id));
    }
    // The controls leave the board and its labels uncovered.
    const QRect board(150, 60, 350, 340);
    for (const Place& s : places)
        EXPECT_FALSE(dialog().control(s.id)->geometry().intersects(board)) << s.id;
}

TEST(Window, RefreshShowsTheTexts) {
    dialog();
    logprint("hello %d", 42);
    statusprint("status %s", "now");
    uirefresh();
    auto* log = static_cast<QPlainTextEdit*>(dialog().control(IDC_LOG));
    auto* status = static_cast<QLineEdit*>(dialog().control(IDC_STATUS));
    EXPECT_TRUE(log->toPlainText().endsWith(QStringLiteral("hello 42")));
    EXPECT_EQ(status->text(), QStringLiteral("status now"));
}

TEST(Window, GameButtonStartsAGame) {
    dialog();
    QTest::mouseClick(static_cast<QPushButton*>(dialog().control(IDC_HUMAN)), Qt::LeftButton);
    auto* log = static_cast<QPlainTextEdit*>(dialog().control(IDC_LOG));
    for (int i = 0; i < 100 && !log->toPlainText().endsWith(QStringLiteral("B:Please play")); ++i)
        QTest::qWait(50);
    EXPECT_TRUE(log->toPlainText().endsWith(QStringLiteral("B:Please play")));
    QTest::mouseClick(&dialog(), Qt::LeftButton, {}, QPoint(cx(4) - 5, cy(3) + 5)); // D3
    for (int i = 0; i < 100 && !log->toPlainText().endsWith(QStringLiteral("W:Please play")); ++i)
        QTest::qWait(50);
    EXPECT_TRUE(log->toPlainText().endsWith(QStringLiteral("W:Please play")));
    stopactivity();
}

// Drives the next modal input box: fills the value field, then OK or Esc.
void answer(const QString& value, bool ok, QString* seen = nullptr) {
    QTimer::singleShot(50, [=] {
        auto* box = dynamic_cast<CAboutDlg*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        if (seen) *seen = box->valuefield()->text();
        box->valuefield()->setText(value);
        if (ok)
            QTest::mouseClick(box->findChild<QPushButton*>(QStringLiteral("1")), Qt::LeftButton);
        else
            QTest::keyClick(box, Qt::Key_Escape);
    });
}

TEST(Window, InputBox) {
    dialog();
    InputBox box;
    box.m_prompt = "開始番号";
    answer(QStringLiteral("12abc"), true);
    EXPECT_TRUE(box.show());
    EXPECT_EQ(inputnumber(box.m_value), 12);
    EXPECT_EQ(box.m_prompt, "開始番号");
    // The second question starts with the first answer.
    box.m_prompt = "終了+1";
    QString seen;
    answer(QStringLiteral(""), true, &seen);
    EXPECT_TRUE(box.show());
    EXPECT_EQ(seen, QStringLiteral("12abc"));
    EXPECT_EQ(inputnumber(box.m_value), 0);
    // Esc is not OK, even after an OK; the value stays as it was.
    answer(QStringLiteral("99"), false);
    EXPECT_FALSE(box.show());
    EXPECT_EQ(inputaccepted, 0);
    EXPECT_EQ(box.m_value, "");
    EXPECT_EQ(inputnumber(" -3"), -3);
    EXPECT_EQ(inputnumber("99999999999"), 2147483647);
    // From a worker thread the box runs on the interface thread.
    bool ok = false;
    InputBox other;
    answer(QStringLiteral("7"), true);
    std::thread t([&] { ok = other.show(); });
    while (!ok) QTest::qWait(20);
    t.join();
    EXPECT_EQ(inputnumber(other.m_value), 7);
}

// ---- Every command reachable

TEST(Window, MenuShowsAllCommands) {
    dialog();
    ASSERT_TRUE(dialog().control(IDC_SELFFIGHT)->isHidden());
    QStringList items;
    QTimer::singleShot(50, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_NE(menu, nullptr);
        for (QAction* a : menu->actions()) items << a->text();
        QAction* all = menu->actions().at(1);
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(all).center());
    });
    QContextMenuEvent e(QContextMenuEvent::Mouse, QPoint(600, 500),
                        dialog().mapToGlobal(QPoint(600, 500)));
    QApplication::sendEvent(&dialog(), &e);
    EXPECT_EQ(items,
              (QStringList{QStringLiteral("バージョン情報 Kelmo(&A)..."),
                           QStringLiteral("Show all commands"), QStringLiteral("Level"),
                           QStringLiteral("Legal moves"), QStringLiteral("Developer's summary"),
                           QStringLiteral("Exact end-game solver")}));
    // Every button, where the template puts it.
    for (int id = IDC_DEBUG; id <= IDC_FLIPTURN; ++id) {
        QWidget* w = dialog().control(id);
        EXPECT_TRUE(w->isVisible()) << id;
        const int x = id >= IDC_MAKE ? 42 : 0;
        const int y = id >= IDC_MAKE ? 18 * (id - IDC_MAKE + 1) : 18 * (id - IDC_DEBUG + 1);
        EXPECT_EQ(w->geometry(),
                  QRect(qRound(x * DLU), qRound(y * DLU), qRound(36 * DLU), qRound(14 * DLU)))
            << id;
    }
}

// The exact solver's item is off at start and switches the engine's solver on and off again.
TEST(Window, MenuSwitchesTheExactSolver) {
    dialog();
    EXPECT_FALSE(exactendgame.load());
    for (bool want : {true, false}) {
        bool checked = !want;
        QTimer::singleShot(50, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            ASSERT_NE(menu, nullptr);
            QAction* exact = menu->actions().last();
            checked = exact->isChecked();
            QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(exact).center());
        });
        QContextMenuEvent e(QContextMenuEvent::Mouse, QPoint(600, 500),
                            dialog().mapToGlobal(QPoint(600, 500)));
        QApplication::sendEvent(&dialog(), &e);
        EXPECT_EQ(checked, !want); // the item showed the switch as it was
        EXPECT_EQ(exactendgame.load(), want);
    }
}

// ---- Numbers over the board

// The colours found in a rectangle.
std::set<QRgb> colours(const QImage& im, int x, int y, int w, int h) {
    std::set<QRgb> out;
    for (int r = y; r < y + h; ++r)
        for (int c = x; c < x + w; ++c) out.insert(im.pixel(c, r) & 0xFFFFFF);
    return out;
}

// The squares whose pixels differ between two pictures, as Pos.
std::set<Pos> changed(const QImage& a, const QImage& b) {
    std::set<Pos> out;
    for (int y = 80; y < 400; ++y)
        for (int x = 180; x < 500; ++x)
            if (a.pixel(x, y) != b.pixel(x, y))
                out.insert(posof((y - 80) / 40 + 1, (x - 180) / 40 + 1));
    return out;
}

// Numbers sit centred on empty squares, upper above lower, in the board's colours; a square
// holding a disc keeps its disc whole. (The numbers belong to a position: on a disc they would be
// some other position's.)
TEST(Window, NumbersCentredOnEmptySquaresOnly) {
    dialog();
    startposition(board); // D4, E5 white; E4, D5 black
    redraw(board, 0);
    const QImage bare = dialog().image();
    struct Case {
        int row, col;
        bool upper;
        int number;
    } cases[] = {
        {1, 1, true, 5},     {1, 1, false, 42},   {8, 8, true, 1000}, {8, 8, false, -100},
        {4, 4, true, 1000},  {4, 4, false, -100}, {4, 5, true, 42},   {5, 4, false, 1000},
        {3, 6, true, -1000}, {3, 6, false, 1000},
    };
    int upper[100] = {}, lower[100] = {};
    for (const Case& c : cases) (c.upper ? upper : lower)[posof(c.row, c.col)] = c.number;
    boardNumbers2(upper, lower);
    const QImage im = dialog().image();
    EXPECT_EQ(changed(bare, im), (std::set<Pos>{posof(1, 1), posof(8, 8), posof(3, 6)}));
    for (const Case& c : cases) {
        if (board[posof(c.row, c.col)] != EMPTY) continue;
        // The ink of the number's half of the square, inside the grid lines.
        const int left = 180 + 40 * (c.col - 1), top = 80 + 40 * (c.row - 1);
        const int y0 = top + (c.upper ? 1 : 20), y1 = top + (c.upper ? 20 : 40);
        int x0 = 1000, x1 = -1, inky0 = 1000, inky1 = -1;
        for (int y = y0; y < y1; ++y)
            for (int x = left + 1; x < left + 40; ++x)
                if ((im.pixel(x, y) & 0xFFFFFF) != 0xE0A040u) {
                    x0 = std::min(x0, x);
                    x1 = std::max(x1, x);
                    inky0 = std::min(inky0, y);
                    inky1 = std::max(inky1, y);
                }
        ASSERT_GE(x1, 0) << c.number << " at " << c.row << "," << c.col;
        EXPECT_LE(std::abs((x0 + x1) / 2 - (left + 20)), 2) << c.number;
        EXPECT_GT(x0, left + 1) << c.number; // inside the square, clear of the grid line
        EXPECT_LT(x1, left + 39) << c.number;
        // Digits of a readable size ("-1000" a pixel smaller, to fit the square).
        EXPECT_GE(inky1 - inky0 + 1, c.number == -1000 ? 9 : 10) << c.number;
        EXPECT_TRUE(colours(im, x0, inky0, x1 - x0 + 1, inky1 - inky0 + 1).count(0x000000u))
            << c.number;
    }
    redraw(board, 0);
}

// The bare board picture of the shared position.
QImage bareboard() {
    redraw(board, 0);
    return dialog().image();
}

void press(int id) { static_cast<QPushButton*>(dialog().control(id))->click(); }

// A hundred searches under a sanitizer on a busy machine take tens of seconds: wait up to a
// minute.
void waitidlewindow() {
    for (int i = 0; i < 3000 && running() != Activity::none; ++i) QTest::qWait(20);
    EXPECT_EQ(running(), Activity::none);
}

void pressandwait(int id) {
    press(id);
    waitidlewindow();
}

// Black to move has C1 only; white to move has none.
Board onemove() {
    Board b;
    startposition(b);
    for (Pos p = FIRSTSQ; p <= LASTSQ; ++p)
        if (isplaying(p)) b[p] = EMPTY;
    b[posof(1, 1)] = BLACK;
    b[posof(1, 2)] = WHITE;
    return b;
}

TEST(Window, InspectionButtons) {
    dialog();
    MClimitsetting = 3;
    board = onemove();
    moveno = 5; // rollouts, no value network: 100 quick searches
    turn = WHITE;
    const QImage bare = bareboard();
    // No move: the bare board. (They search on a thread of their own: wait for it.)
    pressandwait(IDC_NEXTMOVE);
    EXPECT_EQ(dialog().image(), bare);
    pressandwait(IDC_REPEAT);
    EXPECT_EQ(dialog().image(), bare);
    // The one move gets the whole share, and every one of the 100 searches.
    turn = BLACK;
    pressandwait(IDC_NEXTMOVE);
    EXPECT_EQ(changed(bare, dialog().image()), std::set<Pos>{posof(1, 3)});
    pressandwait(IDC_REPEAT);
    EXPECT_EQ(changed(bare, dialog().image()), std::set<Pos>{posof(1, 3)});
    // The listings.
    logprint("---- listings");
    pressandwait(IDC_SHOWHASH);
    press(IDC_BOOKSHOW);
    const QString t = QString::fromStdString(logtext());
    EXPECT_TRUE(QRegularExpression(QStringLiteral("---- listings\r\n-{25}\r\n\\[3,1\\] +-?\\d+% "
                                                  "-?\\d+\r\n-{25}\r\nHash not found\r\n$"))
                    .match(t)
                    .hasMatch())
        << t.toStdString();
    boardinit();
    redraw(board, 0);
}

// ---- The "hash load" button

std::string tmppath(const char* name) {
    static std::string dir = [] {
        char t[] = "/tmp/kelmo-window-XXXXXX";
        return std::string(mkdtemp(t));
    }();
    return dir + "/" + name;
}

Board afterd3() {
    Board b;
    startposition(b);
    putstone(b, BLACK, 31);
    return b;
}

// A hash file with one record, for the position after D3: white's move `move` with 9 visits.
// Made with fresh key tables, so that each file has its own.
std::string bookfile(const char* name, Pos move) {
    MCfillkeys();
    MCclear();
    moveno = 20; // not the first move, whose root is made without the network
    MCnode* n = *MClookup(afterd3(), WHITE, 0);
    n->visits = 20001;
    for (int i = 0; i < n->nchildren; ++i)
        n->children[i].count = n->children[i].pos == move ? 9 : 0;
    const std::string path = tmppath(name);
    hashsave(path);
    MCclear();
    return path;
}

// MCgametop's answer in the position after D3, and whether it searched for it.
std::pair<Pos, bool> answer() {
    board = afterd3();
    turn = WHITE;
    moveno = 2;
    MCcount = 0;
    const Pos m = MCgametop();
    return {m, MCcount.load() > 0};
}

// Answers the "hash load" button's question in place of the file dialog, for one test.
class ChooseFile {
  public:
    explicit ChooseFile(std::function<std::string()> answer) : saved_(dialog().choosefile) {
        dialog().choosefile = std::move(answer);
    }
    ~ChooseFile() { dialog().choosefile = saved_; }

  private:
    std::function<std::string()> saved_;
};

std::string lastline() {
    std::string t = logtext();
    t.resize(t.size() - 2);
    return t.substr(t.rfind("\r\n") + 2);
}

TEST(Window, HashLoadButton) {
    dialog();
    MClimitsetting = 3;
    const std::string c3 = bookfile("c3.hash", posof(3, 3));
    const uint64_t c3key = keyBlack[10];
    const std::string e3 = bookfile("e3.hash", posof(3, 5));
    int asked = 0;
    std::string chosen;
    ChooseFile hook([&] {
        ++asked;
        return chosen;
    });
    chosen = c3;
    press(IDC_HASHLOAD);
    EXPECT_EQ(lastline(), "=== success");
    EXPECT_EQ(keyBlack[10], c3key);
    EXPECT_EQ(answer(), std::make_pair(posof(3, 3), false)); // from the book, no search

    // A second file replaces the first, key tables and records.
    chosen = e3;
    press(IDC_HASHLOAD);
    EXPECT_NE(keyBlack[10], c3key);
    EXPECT_EQ(blkcount.load(), 1);
    EXPECT_EQ(answer(), std::make_pair(posof(3, 5), false));

    // Cancelled: nothing happens.
    chosen = "";
    logprint("---- cancel");
    press(IDC_HASHLOAD);
    EXPECT_EQ(lastline(), "---- cancel");
    EXPECT_EQ(answer(), std::make_pair(posof(3, 5), false));

    // A search runs on another thread: refused before the file is asked for.
    EXPECT_EQ(asked, 3);
    chosen = c3;
    MClimitsetting = 1000000;
    boardinit();
    moveno = 20;
    turn = BLACK;
    std::thread search([] { MCgametop(); });
    for (int i = 0; i < 4000 && !(MCsearching() && MClimit.load() == 1000000); ++i) QTest::qWait(5);
    EXPECT_TRUE(MCsearching());
    press(IDC_HASHLOAD);
    MClimitsetting = 3;
    MClimit = 0;
    search.join();
    EXPECT_EQ(asked, 3);
    EXPECT_EQ(lastline(), "*** a search is running");
    EXPECT_EQ(answer(), std::make_pair(posof(3, 5), false));
}

TEST(Window, HashLoadButtonWithABadFile) {
    dialog();
    const std::string good = bookfile("good.hash", posof(3, 3));
    std::ifstream in(good, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
    ASSERT_EQ(bytes.size(), 1600u + 1560u);
    const int bad = 65;
    std::memcpy(&bytes[1600 + 16], &bad, 4);
    const std::string path = tmppath("bad.hash");
    std::ofstream(path, std::ios::binary).write(bytes.data(), bytes.size());
    ChooseFile hook([&] { return path; });
    press(IDC_HASHLOAD);
    EXPECT_EQ(lastline(), "*** Bad record: nchildren=65");
    EXPECT_EQ(blkcount.load(), 0);
    // The window goes on: a refresh shows the line.
    uirefresh();
    QTest::qWait(50);
    auto* log = static_cast<QPlainTextEdit*>(dialog().control(IDC_LOG));
    EXPECT_TRUE(log->toPlainText().endsWith(QStringLiteral("nchildren=65")));
}

// Acts on the next file dialog once it is up (it takes a moment to build).
void onfiledialog(std::function<void(QFileDialog*)> act) {
    auto* poll = new QTimer(qApp);
    QObject::connect(poll, &QTimer::timeout, [poll, act] {
        auto* box = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible()) return;
        poll->stop();
        poll->deleteLater();
        act(box);
    });
    poll->start(20);
}

TEST(Window, HashLoadThroughTheFileDialog) {
    dialog();
    const std::string path = bookfile("dialog.hash", posof(5, 3));
    MCfillkeys(); // the load brings the file's tables back
    onfiledialog([&](QFileDialog* box) {
        // The file name field takes a full path, as a user may type it.
        if (auto* name = box->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
            name->setText(QString::fromStdString(path));
        static_cast<QDialog*>(box)->accept(); // as the Open button does
        if (box->isVisible()) {               // never leave the test waiting on the box
            ADD_FAILURE() << "the file dialog did not take the path";
            box->reject();
        }
    });
    press(IDC_HASHLOAD);
    EXPECT_EQ(lastline(), "=== success");
    EXPECT_EQ(answer(), std::make_pair(posof(5, 3), false));
    // Cancelled: the book stays.
    onfiledialog([](QFileDialog* box) { box->reject(); });
    logprint("---- cancel");
    press(IDC_HASHLOAD);
    EXPECT_EQ(lastline(), "---- cancel");
    EXPECT_EQ(answer(), std::make_pair(posof(5, 3), false));
}

// ---- The training-data tool buttons

// "disp" runs the viewer on the chosen file on its own thread; while it runs every other
// command is refused.
TEST(Window, ViewerButton) {
    dialog();
    const std::string path = tmppath("view.dat");
    {
        std::string bytes(16 + 2 * (12 + 5 * 64), '\0');
        const int32_t header[4] = {10003, 6011, 5, 0};
        std::memcpy(bytes.data(), header, 16);
        for (int r = 0; r < 2; ++r) {
            const int32_t head[3] = {31, 1, 0};
            std::memcpy(&bytes[16 + r * 332], head, 12);
            bytes[16 + r * 332 + 12 + 2 * 64 + 0] = 1; // a black disc on A1
        }
        std::ofstream(path, std::ios::binary) << bytes;
    }
    ChooseFile hook([&] { return path; });
    press(IDC_VIEW);
    auto* status = static_cast<QLineEdit*>(dialog().control(IDC_STATUS));
    for (int i = 0; i < 200 && status->text() != QStringLiteral("白番 label=1 [4,3]"); ++i)
        QTest::qWait(20);
    EXPECT_EQ(status->text(), QStringLiteral("白番 label=1 [4,3]"));
    EXPECT_EQ(px(cx(1), cy(1)), 0x000000u); // the record's disc on the window's board
    press(IDC_HUMAN);
    EXPECT_EQ(lastline(), "*** the record viewer is running");
    waitidlewindow();
    EXPECT_EQ(lastline(), "file read error");
}

// "shuffle" asks its two Yes/No questions in message boxes; No to both ends the command.
TEST(Window, ShuffleButtonQuestions) {
    dialog();
    QStringList texts;
    auto* poll = new QTimer(qApp);
    QObject::connect(poll, &QTimer::timeout, [&texts, poll] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible()) return;
        texts << box->text();
        EXPECT_EQ(box->windowTitle(), QString());
        QAbstractButton* no = box->button(QMessageBox::No);
        EXPECT_NE(box->button(QMessageBox::Yes), nullptr);
        if (!no) {
            poll->stop();
            return;
        }
        no->click();
        if (texts.size() == 2) {
            poll->stop();
            poll->deleteLater();
        }
    });
    poll->start(20);
    press(IDC_SHUFFLE);
    waitidlewindow();
    EXPECT_EQ(texts, (QStringList{QStringLiteral("一括シャフルにしますか？"),
                                  QStringLiteral("5分割シャフルにしますか？")}));
}

// ---- The game for players

QString gameline() { return dialog().gameline()->text(); }

// Waits (the window's event loop running) until pred holds; false when it never does.
template <class P> bool waitfor(P pred, int ms = 20000) {
    for (int i = 0; i < ms / 20 && !pred(); ++i) QTest::qWait(20);
    return pred();
}

// Opens the right-click menu at p (client pixels) and picks the item with the caption; the
// captions seen are returned.
QStringList menupick(QPoint p, const QString& caption) {
    QStringList items;
    QTimer::singleShot(50, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_NE(menu, nullptr);
        QAction* pick = nullptr;
        for (QAction* a : menu->actions()) {
            items << a->text();
            if (a->text() == caption) pick = a;
        }
        if (pick)
            QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(pick).center());
        else
            menu->close();
    });
    QContextMenuEvent e(QContextMenuEvent::Mouse, p, dialog().mapToGlobal(p));
    QApplication::sendEvent(&dialog(), &e);
    return items;
}

void clickboard(Pos p) {
    QTest::mouseClick(&dialog(), Qt::LeftButton, {}, QPoint(cx(p % 9), cy(p / 9)));
}

TEST(WindowGame, FieldsAreReadOnlyAndTheWindowKeepsItsSize) {
    EXPECT_TRUE(static_cast<QLineEdit*>(dialog().control(IDC_STATUS))->isReadOnly());
    EXPECT_TRUE(static_cast<QPlainTextEdit*>(dialog().control(IDC_LOG))->isReadOnly());
    EXPECT_EQ(dialog().minimumSize(), QSize(qRound(426 * DLU), qRound(300 * DLU)));
    // The lines under the board leave the board and the log uncovered.
    const QRect board(150, 60, 350, 340);
    EXPECT_FALSE(dialog().gameline()->geometry().intersects(board));
    EXPECT_FALSE(dialog().movelist()->geometry().intersects(board));
    EXPECT_FALSE(dialog().movelist()->geometry().intersects(dialog().control(IDC_LOG)->geometry()));
}

// The line under the board follows a game played by clicks: whose turn, a pass, the end.
TEST(WindowGame, LineUnderTheBoardForTurnPassAndEnd) {
    dialog();
    MClimitsetting = 3;
    startpassgame();
    EXPECT_TRUE(waitfor([] { return gameline() == QStringLiteral("黒の番です · 黒 2 – 2 白"); }))
        << gameline().toStdString();
    clickboard(posof(1, 3));
    EXPECT_TRUE(waitfor([] {
        return gameline() == QStringLiteral("白: pass · 黒の番です · 黒 4 – 1 白");
    })) << gameline().toStdString();
    clickboard(posof(8, 6));
    EXPECT_TRUE(waitfor([] { return gameline() == QStringLiteral("黒 6 – 0 白, 黒の勝ち (+64)"); }))
        << gameline().toStdString();
    waitidlewindow();
}

// A person against the engine: the move list, take back from the menu, the engine's line.
TEST(WindowGame, MoveListAndTakeBack) {
    dialog();
    MClimitsetting = 3;
    press(IDC_BLACKHUMAN);
    ASSERT_TRUE(waitfor([] { return gameline() == QStringLiteral("黒の番です · 黒 2 – 2 白"); }));
    clickboard(posof(5, 6)); // F5
    ASSERT_TRUE(waitfor([] { return currenthistory().plies.size() == 2; }));
    ASSERT_TRUE(waitfor([] { return gameline().startsWith(QStringLiteral("黒の番です")); }));
    const std::string reply = squarename(currenthistory().plies[1].pos);
    EXPECT_TRUE(waitfor([&] {
        return dialog().movelist()->toPlainText() == QString::fromStdString("2手: f5" + reply);
    })) << dialog().movelist()->toPlainText().toStdString();
    // Copy moves puts the transcript on the clipboard.
    menupick(QPoint(300, 450), QStringLiteral("Copy moves"));
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(), "f5" + reply);

    const QStringList items = menupick(QPoint(300, 200), QStringLiteral("Take back"));
    EXPECT_EQ(items,
              (QStringList{
                  QStringLiteral("Hint"), QStringLiteral("Take back"), QStringLiteral("Copy moves"),
                  QStringLiteral("Save game…"), QStringLiteral("Open game…"),
                  QStringLiteral("Review game"), QStringLiteral("Review from clipboard"), QString(),
                  QStringLiteral("バージョン情報 Kelmo(&A)..."),
                  QStringLiteral("Show all commands"), QStringLiteral("Level"),
                  QStringLiteral("Legal moves"), QStringLiteral("Developer's summary"),
                  QStringLiteral("Exact end-game solver")}));
    ASSERT_TRUE(waitfor([] { return currenthistory().plies.empty(); }));
    // F5 empty again (off its middle, where the legal-move dot sits).
    EXPECT_TRUE(waitfor([] { return px(cx(6) + 10, cy(5)) == 0xE0A040u; }));
    EXPECT_TRUE(waitfor([] { return gameline() == QStringLiteral("黒の番です · 黒 2 – 2 白"); }));
    stopactivity();
}

// Hint draws a winning chance on each legal square and on nothing else; the game goes on.
TEST(WindowGame, HintOnTheLegalSquaresOnly) {
    dialog();
    MClimitsetting = 3;
    ChooseFile hook([] { return tmppath("hint.txt"); });
    std::ofstream(tmppath("hint.txt")) << "f5d6c3\n";
    dialog().chooseplayers = [] { return std::make_pair(0, 1); }; // the person plays white
    menupick(QPoint(300, 200), QStringLiteral("Open game…"));
    ASSERT_TRUE(waitfor([] { return currenthistory().standing == Standing::waiting; }));
    ASSERT_TRUE(waitfor([] { return gameline().startsWith(QStringLiteral("白の番です")); }));
    QTest::qWait(300);
    const QImage before = dialog().image();
    std::set<Pos> legal;
    for (Pos p = FIRSTSQ; p <= LASTSQ; ++p)
        if (isplaying(p) && canput(board, WHITE, p)) legal.insert(p);
    statusprint("---");
    menupick(QPoint(300, 200), QStringLiteral("Hint"));
    auto* status = static_cast<QLineEdit*>(dialog().control(IDC_STATUS));
    ASSERT_TRUE(waitfor([&] { return status->text().startsWith(QStringLiteral("ヒント")); }));
    EXPECT_EQ(changed(before, dialog().image()), legal);
    EXPECT_EQ(currenthistory().plies.size(), 3u);
    EXPECT_EQ(currenthistory().standing, Standing::waiting);
    stopactivity();
}

// Save game writes a game record; Open game brings back the same position with the chosen
// players.
TEST(WindowGame, SaveThenOpenGivesTheSamePosition) {
    dialog();
    MClimitsetting = 3;
    press(IDC_HUMAN);
    ASSERT_TRUE(waitfor([] { return currenthistory().standing == Standing::waiting; }));
    for (Pos p : {posof(5, 6), posof(6, 4), posof(3, 3)}) {
        const size_t n = currenthistory().plies.size();
        clickboard(p);
        ASSERT_TRUE(waitfor([&] { return currenthistory().plies.size() == n + 1; }));
    }
    ASSERT_TRUE(waitfor([] { return currenthistory().standing == Standing::waiting; }));
    const Board played = board;
    const std::string path = tmppath("saved.kif");
    dialog().choosesavefile = [&] { return path; };
    menupick(QPoint(300, 200), QStringLiteral("Save game…"));
    EXPECT_EQ(lastline(), "=== game saved: " + path);

    press(IDC_HUMAN); // a new game
    ASSERT_TRUE(waitfor([] { return currenthistory().plies.empty(); }));
    ChooseFile hook([&] { return path; });
    dialog().chooseplayers = [] { return std::make_pair(1, 1); };
    menupick(QPoint(300, 200), QStringLiteral("Open game…"));
    ASSERT_TRUE(waitfor([] { return currenthistory().plies.size() == 3; }));
    ASSERT_TRUE(waitfor([] { return currenthistory().standing == Standing::waiting; }));
    EXPECT_EQ(board, played);
    EXPECT_EQ(turn, WHITE);
    EXPECT_TRUE(waitfor([] { return px(cx(3), cy(3)) == 0x000000u; })); // C3 on the picture
    stopactivity();
}

// The inspection commands search on their own thread: the window goes on refreshing (the
// status line shows the progress) and a play command stops them.
TEST(WindowGame, InspectionKeepsTheWindowAliveAndStops) {
    dialog();
    MClimitsetting = 300;
    stopactivity();
    resetgame();
    moveno = 20;
    int ticks = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] { ++ticks; });
    tick.start(20);
    press(IDC_REPEAT);
    auto* status = static_cast<QLineEdit*>(dialog().control(IDC_STATUS));
    ASSERT_TRUE(waitfor([&] { return status->text().startsWith(QStringLiteral("YYYYY ")); }));
    // The first searches under a sanitizer on a busy machine: allow a minute.
    ASSERT_TRUE(waitfor([&] { return status->text() == QStringLiteral("YYYYY 2/100"); }, 60000));
    EXPECT_EQ(running(), Activity::inspection);
    EXPECT_GT(ticks, 5); // the event loop ran all along
    press(IDC_HUMAN);
    EXPECT_TRUE(waitfor([] { return lastline() == "B:Please play"; }, 10000));
    EXPECT_EQ(running(), Activity::game);
    EXPECT_NE(status->text(), QStringLiteral("YYYYY 100/100"));
    MClimitsetting = 3;
    stopactivity();
}

// Enter, Esc and the end button ask first while a person plays a game; otherwise they end
// the dialog at once.
TEST(WindowGame, EndingDuringAPersonsGameAsksFirst) {
    dialog();
    MClimitsetting = 3;
    int asked = 0;
    bool yes = false;
    dialog().confirmquit = [&] {
        ++asked;
        return yes;
    };
    press(IDC_HUMAN);
    ASSERT_TRUE(waitfor([] { return currenthistory().standing == Standing::waiting; }));
    QTest::keyClick(&dialog(), Qt::Key_Escape);
    QTest::keyClick(&dialog(), Qt::Key_Return);
    press(IDOK_END);
    EXPECT_EQ(asked, 3);
    EXPECT_TRUE(dialog().isVisible());
    yes = true;
    QTest::keyClick(&dialog(), Qt::Key_Escape);
    EXPECT_EQ(asked, 4);
    EXPECT_FALSE(dialog().isVisible());
    dialog().show();
    stopactivity(); // no game: no question
    QTest::keyClick(&dialog(), Qt::Key_Return);
    EXPECT_EQ(asked, 4);
    EXPECT_FALSE(dialog().isVisible());
    dialog().show();
}

// Without its weight files the program ends in the start-up, before the dialog is shown: the
// message is in "Dispbug.txt" and the box waits (offscreen, nobody closes it: the run times out).
TEST(Window, MissingWeightFilesStopTheStartup) {
    char tmpl[] = "/tmp/kelmo-noweights-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string dir = tmpl;
    const std::string exe = QCoreApplication::applicationDirPath().toStdString() + "/kelmo";
    const std::string cmd = "cp " + exe + " " + dir + "/kelmo && cd " + dir +
                            " && QT_QPA_PLATFORM=offscreen timeout 10 ./kelmo >/dev/null 2>&1";
    const int rc = std::system(cmd.c_str());
    EXPECT_NE(rc, 0);
    std::ifstream f(dir + "/Dispbug.txt");
    std::string line;
    std::getline(f, line);
    EXPECT_EQ(line, dir + "/No6026_0.0001_400.dat open error");
    std::system(("rm -rf " + dir).c_str());
}

TEST(WindowDeathTest, FatalErrorFromAWorkerShowsTheBoxOnTheInterfaceThread) {
    EXPECT_EXIT(
        {
            dialog();
            QTimer::singleShot(100, [] {
                auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                if (box)
                    std::fprintf(stderr, "BOX[%s|%s|%s]\n", box->windowTitle().toUtf8().data(),
                                 box->text().toUtf8().data(),
                                 QThread::currentThread() == qApp->thread() ? "ui" : "other");
                if (box) box->accept();
            });
            std::thread([] { fatalerror("game error [%d,%d]", 4, 3); }).detach();
            for (;;) QTest::qWait(20);
        },
        ::testing::ExitedWithCode(1), "BOX\\[Tarvo\\|game error \\[4,3\\]\\|ui\\]");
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
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    return RUN_ALL_TESTS();
}
