#pragma once
// The dialog on Qt's offscreen platform for window tests: one per process, started once, and
// the real mouse events, menu picks and waits those tests drive it with.
#include <gtest/gtest.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>
#include <set>
#include <string>

#include "board/rules.h"
#include "game/activity.h"
#include "report/report.h"
#include "ui/controls.h"
#include "ui/dialog.h"
#include "ui/picture.h"

inline CKelmoDlg& dialog() {
    static CKelmoDlg* d = [] {
        auto* dlg = new CKelmoDlg;
        dlg->startup();
        dlg->show();
        return dlg;
    }();
    return *d;
}

// A pixel of the board picture, as 0xRRGGBB.
inline QRgb px(int x, int y) { return dialog().image().pixel(x, y) & 0xFFFFFF; }
// The middle of square p.
inline QPoint middle(Pos p) {
    return QPoint(squareleft(p % 9) + SQUARE_PX / 2, squaretop(p / 9) + SQUARE_PX / 2);
}
inline QRgb pxat(Pos p) { return px(middle(p).x(), middle(p).y()); }

inline QLineEdit* statusfield() { return static_cast<QLineEdit*>(dialog().control(IDC_STATUS)); }
inline QPlainTextEdit* logfield() {
    return static_cast<QPlainTextEdit*>(dialog().control(IDC_LOG));
}
inline QString gameline() { return dialog().gameline()->text(); }

// Waits (the window's event loop running) until pred holds; false when it never does.
template <class P> bool waitfor(P pred, int ms = 20000) {
    for (int i = 0; i < ms / 20 && !pred(); ++i) QTest::qWait(20);
    return pred();
}

inline void press(int id) { static_cast<QPushButton*>(dialog().control(id))->click(); }

// A left click in the middle of square p.
inline void clickboard(Pos p) { QTest::mouseClick(&dialog(), Qt::LeftButton, {}, middle(p)); }

// Opens the right-click menu at p (client pixels) and picks the item with the caption; the
// captions seen are returned, and the item's check state before the pick in checked.
inline QStringList menupick(QPoint p, const QString& caption, bool* checked = nullptr) {
    QStringList items;
    QTimer::singleShot(50, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_NE(menu, nullptr);
        QAction* pick = nullptr;
        for (QAction* a : menu->actions()) {
            items << a->text();
            if (a->text() == caption) pick = a;
        }
        if (pick) {
            if (checked) *checked = pick->isChecked();
            QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(pick).center());
        } else {
            menu->close();
        }
    });
    QContextMenuEvent e(QContextMenuEvent::Mouse, p, dialog().mapToGlobal(p));
    QApplication::sendEvent(&dialog(), &e);
    return items;
}
// A point of the board, where the menu has the game's items.
inline QPoint onboard() { return QPoint(300, 200); }

// The last line of the log.
inline std::string lastline() {
    std::string t = logtext();
    if (t.size() < 2) return "";
    t.resize(t.size() - 2);
    const size_t at = t.rfind("\r\n");
    return at == std::string::npos ? t : t.substr(at + 2);
}

// A file in a directory of the test run's own.
inline std::string tmppath(const char* name) {
    static std::string dir = [] {
        char t[] = "/tmp/kelmo-window-XXXXXX";
        return std::string(mkdtemp(t));
    }();
    return dir + "/" + name;
}

// Answers the file dialogs in place of the user, for one test.
class ChooseFile {
  public:
    explicit ChooseFile(std::function<std::string()> answer) : saved_(dialog().choosefile) {
        dialog().choosefile = std::move(answer);
    }
    ~ChooseFile() { dialog().choosefile = saved_; }

  private:
    std::function<std::string()> saved_;
};

// The squares whose pixels differ between two pictures of the board, as Pos.
inline std::set<Pos> changed(const QImage& a, const QImage& b) {
    std::set<Pos> out;
    for (int y = BOARD_TOP; y < BOARD_TOP + 8 * SQUARE_PX; ++y)
        for (int x = BOARD_LEFT; x < BOARD_LEFT + 8 * SQUARE_PX; ++x)
            if (a.pixel(x, y) != b.pixel(x, y))
                out.insert(
                    posof((y - BOARD_TOP) / SQUARE_PX + 1, (x - BOARD_LEFT) / SQUARE_PX + 1));
    return out;
}

// The legal squares of k on b.
inline std::set<Pos> legalsquares(const Board& b, int k) {
    std::set<Pos> out;
    for (Pos p = FIRSTSQ; p <= LASTSQ; ++p)
        if (canput(b, k, p)) out.insert(p);
    return out;
}

// Runs the window tests: offscreen, no display needed.
inline int windowtestmain(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    char xdg[] = "/tmp/kelmo-xdg-XXXXXX";
    if (mkdtemp(xdg)) setenv("XDG_RUNTIME_DIR", xdg, 1);
    QApplication app(argc, argv);
    installfonts();
    ::testing::InitGoogleTest(&argc, argv);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    return RUN_ALL_TESTS();
}
