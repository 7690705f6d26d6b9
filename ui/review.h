#pragma once
// Reviewing a game in the window: the right-click menu's "Review game" (the current game) and
// "Review from clipboard" (a transcript) enter the review. While it lasts the board shows the
// position at the cursor, the line under the board its evaluation and best move, the move
// list the game's moves with the cursor's move highlighted and the mistakes marked, and a strip
// below the board (the window grows to hold it) the step buttons, "Play from here", "Close
// review" and the graph of black's winning chance, one point per position. The analysis
// (game/review.h) runs as an inspection and fills the graph as it goes; its results reach the
// interface thread through queued calls. Another activity (a play button, a tool, another
// inspection) ends the review.
#include <QChartView>
#include <QLineSeries>
#include <QObject>
#include <QPushButton>
#include <QScatterSeries>
#include <QTimer>
#include <QValueAxis>
#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

#include "game/review.h"

class CKelmoDlg;

// The graph of the evaluation: a click in the plot area picks the nearest position.
class ReviewGraph : public QChartView {
  public:
    ReviewGraph(QChart* chart, QWidget* parent);
    std::function<void(int)> onpick;

  protected:
    void mousePressEvent(QMouseEvent* e) override;
};

class ReviewPanel : public QObject {
  public:
    // The strip's widgets are made hidden, below the dialog's present client area.
    explicit ReviewPanel(CKelmoDlg& dlg);
    // Stops the analysis and waits for it.
    ~ReviewPanel() override;

    // "Review game": the current game, once no engine plays it (a person's game waiting for
    // a move is stopped first). One log line when there is no game or something else runs.
    void reviewgame();
    // "Review from clipboard": a transcript or a game record on the clipboard; one log line
    // when it is not a legal game.
    void reviewclipboard();

    // True while the window shows a review.
    bool active() const { return active_; }
    // The position shown: after this many plies of the game under review.
    size_t cursor() const { return cursor_; }
    size_t positions() const { return evals_.size(); }
    void moveto(size_t position);
    void step(int by);
    // Leaves the review and goes on playing from the cursor's position with the players the
    // dialog's chooseplayers gives (nothing happens when that is cancelled).
    void playfromhere();
    // Leaves the review (the analysis stops) and shows the shared board again.
    void close();

    // The parts tests look at.
    QWidget* strip() const { return strip_; }
    ReviewGraph* graph() const { return graph_; }
    QLineSeries* curve() const { return curve_; }
    QScatterSeries* marks() const { return marks_; }
    QLineSeries* cursorline() const { return cursorline_; }
    QPushButton* button(const QString& caption) const;
    const GameReview& analysis() const { return review_; }
    // The move list's text ranges of each ply, [from, to) with its "?".
    const std::vector<std::pair<int, int>>& plyranges() const { return ranges_; }

    // The strip's height: the window grows by this much during a review.
    static constexpr int STRIP_HEIGHT = 240;

  protected:
    // While a review is shown: Left, Right, Home and End anywhere in the dialog step through
    // it (before the focused widget, a button or the log, can take them).
    bool eventFilter(QObject* o, QEvent* e) override;

  private:
    void request(const GameHistory& h);
    void begin(const GameHistory& h);
    void enter();
    void leave(bool showshared);
    void addpoint(uint64_t generation, size_t i, const PositionEval& e);
    void showposition();
    void showlist();
    void watch();

    CKelmoDlg& dlg_;
    GameReview review_;
    // What the interface thread knows of the review (it alone uses these).
    GameHistory game_;
    std::vector<PositionEval> evals_;
    std::vector<size_t> mistakes_;
    std::vector<std::pair<int, int>> ranges_;
    size_t cursor_ = 0;
    bool active_ = false;
    uint64_t generation_ = 0;  // of the latest review: results of an earlier one are dropped
    int foreign_ = 0;          // timer ticks that saw an activity other than the review
    QSize normal_, normalmin_; // the dialog's size and least size outside a review
    QTextOption::WrapMode wrap_ = QTextOption::WrapAnywhere; // the move list's, restored
    std::thread starter_; // stops a person's game, then hands the review to this thread

    QWidget* strip_;
    ReviewGraph* graph_;
    QLineSeries* curve_;
    QScatterSeries* marks_;
    QLineSeries* cursorline_;
    QValueAxis* xaxis_;
    QTimer timer_;
};
