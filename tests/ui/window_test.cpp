// The window, on Qt's offscreen platform: start-up image, drawing, clicks, controls, the
// input box, the refresh of the texts and the fatal message box.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QRegularExpression>
#include <QTest>
#include <QThread>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "board/rules.h"
#include "game/activity.h"
#include "game/gamethread.h"
#include "search/driver.h"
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
    struct Spec {
        int id, x, y, w, h;
        bool shown;
    };
    std::vector<Spec> specs = {
        {1, 0, 0, 36, 14, true}, {1001, 36, 0, 270, 14, true}, {1002, 306, 6, 114, 294, true}};
    const int ys[] = {18, 36, 54, 72, 90, 108, 126, 144, 162, 180, 198, 216, 234, 252};
    for (int i = 0; i < 14; ++i) specs.push_back({1003 + i, 0, ys[i], 36, 14, i >= 2 && i <= 5});
    for (int i = 0; i < 6; ++i) specs.push_back({1017 + i, 42, 18 + 18 * i, 36, 14, false});
    ASSERT_EQ(specs.size(), 23u);
    for (const Spec& s : specs) {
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
    for (const Spec& s : specs)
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
