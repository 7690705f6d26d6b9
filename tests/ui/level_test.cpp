// The engine's level and the game clock in the window, on Qt's offscreen platform, driven by
// real mouse events: the Level submenu, the playouts it gives the engine's next move, the clock
// under the board running for the side to move, and a person's time-out.
#include <gtest/gtest.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QRegularExpression>
#include <QTest>
#include <cstdlib>
#include <string>

#include "board/rules.h"
#include "dialogtest.h"
#include "game/activity.h"
#include "game/clock.h"
#include "game/engine.h"
#include "game/history.h"
#include "search/driver.h"
#include "ui/controls.h"
#include "ui/dialog.h"

namespace {

void clickbutton(int id) {
    QTest::mouseClick(static_cast<QPushButton*>(dialog().control(id)), Qt::LeftButton);
}

QAction* findaction(QMenu* menu, const QString& caption) {
    for (QAction* a : menu->actions())
        if (a->text() == caption) return a;
    return nullptr;
}

// Opens the right-click menu on the board, clicks Level, then the item with the caption (none
// for ""); returns the Level submenu's items, each with "*" in front when it was checked.
QStringList chooselevel(const QString& caption) {
    QStringList items;
    QTimer::singleShot(50, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_NE(menu, nullptr);
        QAction* level = findaction(menu, QStringLiteral("Level"));
        ASSERT_NE(level, nullptr);
        ASSERT_NE(level->menu(), nullptr);
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(level).center());
        QTimer::singleShot(100, [&, menu] {
            auto* sub = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            ASSERT_NE(sub, nullptr);
            ASSERT_NE(sub, menu);
            QAction* pick = nullptr;
            for (QAction* a : sub->actions()) {
                if (a->isSeparator()) continue;
                items << (a->isChecked() ? "*" : "") + a->text();
                if (a->text() == caption) pick = a;
            }
            if (pick)
                QTest::mouseClick(sub, Qt::LeftButton, {}, sub->actionGeometry(pick).center());
            else
                menu->close();
        });
    });
    const QPoint p(300, 200);
    QContextMenuEvent e(QContextMenuEvent::Mouse, p, dialog().mapToGlobal(p));
    QApplication::sendEvent(&dialog(), &e);
    return items;
}

// The developer's summary, the status line's tooltip.
QString status() { return static_cast<QLineEdit*>(dialog().control(IDC_STATUS))->toolTip(); }
QString clockshown() { return dialog().clockline()->text(); }

// The playouts of the summary on the status line, -1 when there is none.
int playouts() {
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral(" po(\\d+) ")).match(status());
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

class Level : public ::testing::Test {
  protected:
    void SetUp() override {
        dialog();
        stopactivity();
    }
    void TearDown() override {
        stopactivity();
        setenginelevel(EngineLevel{});
    }
};

// The submenu shows the level the engine plays at; a level chosen there rules the engine's
// next move, as the playouts in the status line's summary show.
TEST_F(Level, ChosenInTheMenuRulesTheEngine) {
    const QStringList shown = chooselevel(QStringLiteral("100 playouts"));
    EXPECT_EQ(shown,
              (QStringList{QStringLiteral("100 playouts"), QStringLiteral("*500 playouts"),
                           QStringLiteral("2000 playouts"), QStringLiteral("10000 playouts"),
                           QStringLiteral("1 second a move"), QStringLiteral("5 seconds a move"),
                           QStringLiteral("Game: 1 minute a side"),
                           QStringLiteral("Game: 5 minutes a side"),
                           QStringLiteral("Game: 15 minutes a side")}));
    EXPECT_EQ(enginelevel(), (EngineLevel{100, 0, 0}));
    EXPECT_TRUE(chooselevel(QString()).contains(QStringLiteral("*100 playouts")));

    for (const int want : {100, 500}) {
        if (want == 500) chooselevel(QStringLiteral("500 playouts"));
        statusprint("---");
        clickbutton(IDC_BLACKHUMAN); // the engine plays white
        ASSERT_TRUE(waitfor([] { return currenthistory().standing == Standing::waiting; }));
        clickboard(posof(5, 6)); // F5
        ASSERT_TRUE(waitfor([] { return currenthistory().plies.size() == 2; }));
        EXPECT_TRUE(waitfor([] { return playouts() >= 0; })) << status().toStdString();
        EXPECT_GE(playouts(), want) << status().toStdString();
        EXPECT_LT(playouts(), want + 4) << status().toStdString();
        stopactivity();
    }
    EXPECT_EQ(MClimitsetting, 500); // the search's own count is left alone
}

// A game of N minutes a side: the clock appears beside the line under the board and runs for
// the side to move only; without a clock it is gone again.
TEST_F(Level, TheClockRunsForTheSideToMove) {
    EXPECT_FALSE(dialog().clockline()->isVisible());
    chooselevel(QStringLiteral("Game: 1 minute a side"));
    EXPECT_EQ(enginelevel().msPerGame, 60000);
    clickbutton(IDC_HUMAN);
    ASSERT_TRUE(waitfor([] { return currenthistory().standing == Standing::waiting; }));
    ASSERT_TRUE(waitfor([] { return dialog().clockline()->isVisible(); }));
    EXPECT_TRUE(waitfor([] { return clockshown() == QStringLiteral("黒 0:59  白 1:00"); }))
        << clockshown().toStdString();
    clickboard(posof(5, 6)); // F5: white's turn
    ASSERT_TRUE(waitfor([] { return currenthistory().plies.size() == 1; }));
    EXPECT_TRUE(waitfor([] { return clockshown() == QStringLiteral("黒 0:59  白 0:59"); }))
        << clockshown().toStdString();
    EXPECT_TRUE(waitfor([] { return clockleft(WHITE) < 58500; }));
    EXPECT_GT(clockleft(BLACK), 58000); // black's time stands still meanwhile
    EXPECT_LT(clockleft(BLACK), 60000);

    // Beside the lines under the board, covering nothing.
    const QRect place = dialog().clockline()->geometry();
    EXPECT_FALSE(place.intersects(dialog().gameline()->geometry()));
    EXPECT_FALSE(place.intersects(dialog().movelist()->geometry()));
    EXPECT_FALSE(place.intersects(QRect(150, 60, 350, 340))); // the board
    for (int id = IDOK_END; id <= IDC_FLIPTURN; ++id)
        if (QWidget* w = dialog().control(id)) {
            EXPECT_FALSE(place.intersects(w->geometry())) << id;
        }
    // One side a line, each whole.
    const QFontMetrics metrics(dialog().clockline()->font());
    for (const QString& side : clockshown().split(QStringLiteral("  ")))
        EXPECT_LE(metrics.horizontalAdvance(side), place.width()) << side.toStdString();
    EXPECT_LE(dialog().clockline()->heightForWidth(place.width()), place.height());

    chooselevel(QStringLiteral("500 playouts"));
    clickbutton(IDC_HUMAN); // a new game, without a clock
    EXPECT_TRUE(waitfor([] { return !dialog().clockline()->isVisible(); }));
}

// A person whose time runs out loses: the line under the board says so and the game is over.
TEST_F(Level, APersonOutOfTimeLoses) {
    setenginelevel(EngineLevel{500, 0, 1500});
    clickbutton(IDC_BLACKHUMAN);
    ASSERT_TRUE(waitfor([] { return currenthistory().standing == Standing::waiting; }));
    EXPECT_TRUE(waitfor([] { return currenthistory().standing == Standing::over; }));
    EXPECT_TRUE(waitfor([] {
        return gameline() == QStringLiteral("黒: 時間切れ · 黒 2 – 2 白, 白の勝ち");
    })) << gameline().toStdString();
    EXPECT_EQ(clockshown(), QStringLiteral("黒 0:00  白 0:02"));
    clickboard(posof(5, 6)); // too late: nothing is played
    QTest::qWait(300);
    EXPECT_TRUE(currenthistory().plies.empty());
}

} // namespace

int main(int argc, char** argv) { return windowtestmain(argc, argv); }
