/*
 * Runs the review of a game inside the main window. A game from the menu or the clipboard goes
 * through request to begin, which starts the analysis, resets the per-position results and has
 * enter grow the dialog. Results come back as queued calls to addpoint, which extends the curve
 * and works out the mistakes again. Buttons, keys and graph clicks move the cursor through moveto,
 * and showposition and showlist then rebuild the view from game_, evals_, mistakes_ and cursor_. A
 * timer calls watch, which leaves the review when another activity has the board.
 */
#include "ui/review.h"

#include <QApplication>
#include <QChart>
#include <QClipboard>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <algorithm>
#include <mutex>

#include "board/rules.h"
#include "game/activity.h"
#include "report/draw.h"
#include "report/report.h"
#include "search/driver.h"
#include "tools/games.h"
#include "ui/commands.h"
#include "ui/dialog.h"

namespace {

// Black's winning chance in percent, as the graph draws it.
double percent(const PositionEval& e) { return 100.0 * e.chance; }

// Shared by the graph's mistake dots and the move list's marked plies, so the two match.
const QColor MISTAKE(0xD0, 0x10, 0x10);
const QColor HIGHLIGHT(0xFF, 0xE0, 0x80);

} // namespace

// ---- The graph

ReviewGraph::ReviewGraph(QChart* chart, QWidget* parent) : QChartView(chart, parent) {}

// The click is taken from view to scene to chart coordinates before the axis value is read, and
// rounded to a whole position: 12.4 picks 12. Other buttons and clicks outside the plot area go to
// the base class.
void ReviewGraph::mousePressEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton && chart() && onpick) {
        const QPointF at = chart()->mapFromScene(mapToScene(e->position().toPoint()));
        if (chart()->plotArea().contains(at)) {
            onpick(qRound(chart()->mapToValue(at).x()));
            e->accept();
            return;
        }
    }
    QChartView::mousePressEvent(e);
}

// ---- The panel

ReviewPanel::ReviewPanel(CKelmoDlg& dlg) : QObject(&dlg), dlg_(dlg) {
    // The strip starts just below the client area and stays hidden until enter makes room for it.
    strip_ = new QWidget(&dlg);
    strip_->setObjectName(QStringLiteral("reviewstrip"));
    strip_->setGeometry(0, dlg.height(), dlg.width(), STRIP_HEIGHT);
    strip_->hide();

    struct Button {
        const char* caption;
        int width;
        std::function<void()> act;
    } const buttons[] = {
        {"|<", 36, [this] { moveto(0); }},
        {"<", 36, [this] { step(-1); }},
        {">", 36, [this] { step(1); }},
        {">|", 36, [this] { moveto(positions() - 1); }},
        {"Play from here", 120, [this] { playfromhere(); }},
        {"Close review", 110, [this] { close(); }},
    };
    // Buttons run left to right from x = 10. The four 36-pixel step buttons get a gap of 4 (x =
    // 10, 50, 90, 130), the wider ones a gap of 12, which puts "Play from here" at 170 and "Close
    // review" at 302.
    int x = 10;
    for (const Button& b : buttons) {
        auto* w = new QPushButton(QString::fromUtf8(b.caption), strip_);
        w->setGeometry(x, 4, b.width, 24);
        w->setAutoDefault(false);       // Enter stays the dialog's
        w->setFocusPolicy(Qt::NoFocus); // the arrow keys stay the review's
        connect(w, &QPushButton::clicked, this, b.act);
        x += b.width + (b.width == 36 ? 4 : 12);
    }

    auto* chart = new QChart;
    chart->legend()->hide();
    chart->setMargins(QMargins(4, 2, 8, 2));
    curve_ = new QLineSeries;
    curve_->setPen(QPen(Qt::black, 2));
    marks_ = new QScatterSeries;
    marks_->setColor(MISTAKE);
    marks_->setBorderColor(MISTAKE);
    marks_->setMarkerSize(11);
    cursorline_ = new QLineSeries;
    cursorline_->setPen(QPen(QColor(0x30, 0x60, 0xD0), 1.5, Qt::DashLine));
    QLineSeries* even = new QLineSeries; // the even line at 50%
    even->setPen(QPen(QColor(0xB0, 0xB0, 0xB0), 1, Qt::DotLine));
    // Later series are drawn over earlier ones, so the mistake dots lie on top of the curve and
    // the even line at the bottom.
    for (QAbstractSeries* s :
         std::initializer_list<QAbstractSeries*>{even, cursorline_, curve_, marks_})
        chart->addSeries(s);
    xaxis_ = new QValueAxis;
    xaxis_->setLabelFormat(QStringLiteral("%d"));
    xaxis_->setTickType(QValueAxis::TicksDynamic);
    xaxis_->setTickAnchor(0);
    xaxis_->setTickInterval(10);
    xaxis_->setTitleText(QStringLiteral("局面 (手数)"));
    auto* yaxis = new QValueAxis;
    yaxis->setRange(0, 100);
    yaxis->setTickCount(5);
    yaxis->setLabelFormat(QStringLiteral("%d"));
    // Positions the solver finishes are certain: a win 100, a draw 50, a loss 0.
    yaxis->setTitleText(QStringLiteral("黒の勝率 %<br>確定: 勝 100 · 分 50 · 負 0"));
    QFont small = yaxis->titleFont();
    small.setPixelSize(11);
    yaxis->setTitleFont(small);
    xaxis_->setTitleFont(small);
    chart->addAxis(xaxis_, Qt::AlignBottom);
    chart->addAxis(yaxis, Qt::AlignLeft);
    // A series can attach only to an axis of its own chart, so this comes after both addSeries and
    // addAxis.
    for (QAbstractSeries* s : chart->series()) {
        s->attachAxis(xaxis_);
        s->attachAxis(yaxis);
    }
    even->append(0, 50);
    even->append(1000, 50);                  // past any game; the axis cuts it
    graph_ = new ReviewGraph(chart, strip_); // the view owns the chart
    graph_->setObjectName(QStringLiteral("reviewgraph"));
    graph_->setRenderHint(QPainter::Antialiasing);
    graph_->setFocusPolicy(Qt::NoFocus);
    graph_->setGeometry(0, 32, dlg.width(), STRIP_HEIGHT - 32);
    // A negative position would turn into a huge size_t, which moveto would clamp to the last
    // position; it is dropped here instead.
    graph_->onpick = [this](int position) {
        if (position >= 0) moveto(static_cast<size_t>(position));
    };

    connect(&timer_, &QTimer::timeout, this, [this] { watch(); });
}

// The starter thread uses this object, and destroying a std::thread that is still joinable ends
// the program, so it is joined before anything else goes.
ReviewPanel::~ReviewPanel() {
    if (starter_.joinable()) starter_.join();
    review_.stop();
}

// Matches the caption exactly; null when no button has it.
QPushButton* ReviewPanel::button(const QString& caption) const {
    for (QPushButton* b : strip_->findChildren<QPushButton*>())
        if (b->text() == caption) return b;
    return nullptr;
}

void ReviewPanel::reviewgame() {
    const GameHistory h = currenthistory();
    if (h.standing == Standing::none) {
        logprint("*** no game to review");
        return;
    }
    request(h);
}

void ReviewPanel::reviewclipboard() {
    const std::string text = QApplication::clipboard()->text().toStdString();
    std::vector<Pos> moves;
    std::string what;
    if (!readgametext(text, moves, what)) {
        logprint("*** not a game on the clipboard (%s)", what.c_str());
        return;
    }
    GameHistory h;
    startposition(h.start);
    int k = BLACK;
    // The colour flips after each entry, passes included: p, 0, q become black p, white pass,
    // black q.
    for (const Pos p : moves) { // a blocked side's pass is a 0 among them
        h.plies.push_back({k, p});
        k = macroinv(k);
    }
    // A transcript that stops before the end of the game is accepted too and is marked as stopped.
    h.standing = gameover(lastposition(h).board) ? Standing::over : Standing::stopped;
    request(h);
}

void ReviewPanel::request(const GameHistory& h) {
    const GameHistory now = currenthistory();
    if (running() == Activity::game && now.standing == Standing::waiting) {
        // A person is asked for a move: that game stops for the review, on a thread of its
        // own (the interface thread never waits for an activity to end).
        if (starter_.joinable()) starter_.join();
        // The history is captured by value because the caller's copy is gone by the time the
        // thread runs. begin is queued only after stopactivity returns, and runs on the interface
        // thread. Assigning over a joinable thread would end the program, hence the join above.
        starter_ = std::thread([this, h] {
            stopactivity();
            QMetaObject::invokeMethod(
                this, [this, h] { begin(h); }, Qt::QueuedConnection);
        });
        return;
    }
    begin(h); // refused, with the activities' line, while anything else runs
}

void ReviewPanel::begin(const GameHistory& h) {
    ReviewOptions o;
    o.playouts = MClimitsetting; // the window's level
    const uint64_t generation = ++generation_;
    // The callback only queues its result. This function runs on the interface thread, so no
    // addpoint can run before evals_ and the curve have been reset below, even if the analysis
    // delivers its first result at once.
    const bool started = review_.start(h, o, [this, generation](size_t i, const PositionEval& e) {
        QMetaObject::invokeMethod(
            this, [this, generation, i, e] { addpoint(generation, i, e); }, Qt::QueuedConnection);
    });
    if (!started) return;
    game_ = h;
    // One entry per position, the start included: 60 plies give 61 positions, and entry i is the
    // position after i plies.
    evals_.assign(h.plies.size() + 1, PositionEval{});
    mistakes_.clear();
    cursor_ = h.plies.size(); // the position the board showed
    foreign_ = 0;
    curve_->clear();
    marks_->clear();
    const int plies = static_cast<int>(h.plies.size());
    // A game without plies still needs an axis of some width, so the range is at least 0 to 1.
    xaxis_->setRange(0, std::max(1, plies));
    xaxis_->setTickInterval(plies <= 12 ? 1 : plies <= 30 ? 5 : 10); // a few labels, round ones
    enter();
    showposition();
    showlist();
}

void ReviewPanel::enter() {
    // A new review may begin while the last one is still shown. Returning here keeps the saved
    // sizes and wrap mode those of the normal window; saving again would record the grown ones.
    if (active_) return;
    active_ = true;
    normal_ = dlg_.size();
    normalmin_ = dlg_.minimumSize();
    const QSize grown(normal_.width(), normal_.height() + STRIP_HEIGHT);
    dlg_.setMinimumSize(grown);
    dlg_.resize(grown);
    strip_->setGeometry(0, normal_.height(), normal_.width(), STRIP_HEIGHT);
    graph_->setGeometry(0, 32, normal_.width(), STRIP_HEIGHT - 32);
    strip_->show();
    // Installed on the application rather than the dialog, so that keys are seen before whichever
    // child widget has the focus.
    qApp->installEventFilter(this);
    QPlainTextEdit* list = dlg_.movelist();
    wrap_ = list->wordWrapMode();
    list->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    timer_.start(100);
}

void ReviewPanel::leave(bool showshared) {
    if (!active_) return;
    // Cleared first, so that addpoint calls still in the queue and further calls to leave return
    // at once.
    active_ = false;
    timer_.stop();
    review_.requeststop();
    qApp->removeEventFilter(this);
    strip_->hide();
    // The minimum goes down before the resize; Qt would otherwise hold the window at its grown
    // size.
    dlg_.setMinimumSize(normalmin_);
    dlg_.resize(normal_);
    QPlainTextEdit* list = dlg_.movelist();
    list->setExtraSelections({});
    list->setWordWrapMode(wrap_);
    list->clear();
    list->setCurrentCharFormat(QTextCharFormat()); // the game's list in plain text again
    dlg_.gameline()->clear();
    dlg_.showgame();
    // The review's progress says nothing once the review is gone.
    if (statustext().rfind("Review ", 0) == 0) statusprint("%s", "");
    // Only close asks for this. When a game goes on from the cursor or another activity has taken
    // over, the board is left to them.
    if (showshared) {
        {
            std::lock_guard<CriticalSection> d(drawlock);
            std::lock_guard<CriticalSection> u(uilock);
            dlg_.canvas().drawboard(board, 0);
        }
        dlg_.update();
    }
}

void ReviewPanel::moveto(size_t position) {
    if (!active_ || evals_.empty()) return;
    watch(); // never draw over the board of an activity that took over
    if (!active_) return;
    // Positions past the end clamp to the last one, so callers may overshoot.
    cursor_ = std::min(position, evals_.size() - 1);
    showposition();
    showlist();
}

void ReviewPanel::step(int by) {
    // cursor_ is unsigned, so stepping back from 0 would wrap round and clamp to the last
    // position. In the other branch the wrap is harmless: adding the converted -1 to 5 gives 4.
    if (by < 0 && cursor_ < static_cast<size_t>(-by))
        moveto(0);
    else
        moveto(cursor_ + static_cast<size_t>(by));
}

void ReviewPanel::playfromhere() {
    if (!active_) return;
    const auto [black, white] = dlg_.chooseplayers();
    if (black < 0) return;
    GameHistory h = game_;
    // Keeps the plies before the cursor: at position 20 of a 60-ply game, plies 0 to 19 stay and
    // play resumes from there.
    h.plies.resize(cursor_);
    h.blackhuman = black != 0;
    h.whitehuman = white != 0;
    h.standing = Standing::waiting;
    // Leaving first stops the review's timer and key filter before the game starts.
    leave(false);
    continuegame(h);
}

void ReviewPanel::close() { leave(true); }

void ReviewPanel::addpoint(uint64_t generation, size_t i, const PositionEval& e) {
    // Calls queued before a review ended or a newer one began still arrive here; they must not
    // write into another game's results.
    if (generation != generation_ || !active_ || i >= evals_.size()) return;
    evals_[i] = e;
    curve_->append(static_cast<double>(i), percent(e)); // positions arrive in order
    mistakes_ = mistakes(plylosses(game_, evals_));
    // A mistake shows where the graph fell: at the position it led to.
    QList<QPointF> points;
    // Ply j leads from position j to position j + 1, so a mistake at ply 4 gets its dot at x = 5.
    for (const size_t ply : mistakes_)
        points.append(QPointF(static_cast<double>(ply + 1), percent(evals_[ply + 1])));
    marks_->replace(points);
    // The board and the line change only for a result at the cursor, but any result can change the
    // mistakes, so the list is rebuilt each time.
    if (i == cursor_) showposition();
    showlist();
}

void ReviewPanel::showposition() {
    const GamePosition at = positionafter(game_, cursor_);
    const Pos mark = cursor_ > 0 ? game_.plies[cursor_ - 1].pos : 0; // a pass marks nothing
    {
        // drawlock is taken before uilock, the same order as in redraw; the opposite order could
        // deadlock with a drawing thread. redraw itself would hold up the interface thread with
        // its 100 ms pause.
        std::lock_guard<CriticalSection> d(drawlock);
        std::lock_guard<CriticalSection> u(uilock);
        dlg_.canvas().drawboard(at.board, mark);
    }
    dlg_.update();
    const PositionEval& e = evals_[cursor_];
    dlg_.gameline()->setText(e.done ? QString::fromStdString(evaluationline(e))
                                    : QStringLiteral("解析中…"));
    const double x = static_cast<double>(cursor_);
    // A vertical line: two points at the cursor's x, from the bottom of the graph to the top.
    cursorline_->replace(QList<QPointF>{QPointF(x, 0), QPointF(x, 100)});
}

void ReviewPanel::showlist() {
    QString text;
    ranges_.clear();
    for (size_t j = 0; j < game_.plies.size(); ++j) {
        if (j > 0) text += ' ';
        const int from = static_cast<int>(text.size());
        const Pos p = game_.plies[j].pos;
        text += p == 0 ? QStringLiteral("pass") : QString::fromStdString(squarename(p));
        // The binary search needs mistakes_ in ascending order.
        if (std::binary_search(mistakes_.begin(), mistakes_.end(), j)) text += '?';
        // The range takes in the "?" but not the space before the ply: "f5 d6? c3" gives [0,2),
        // [3,6) and [7,9).
        ranges_.emplace_back(from, static_cast<int>(text.size()));
    }
    QPlainTextEdit* list = dlg_.movelist();
    // New text takes the format at the edit's cursor, which may sit in a red mistake.
    list->setCurrentCharFormat(QTextCharFormat());
    list->setPlainText(text);
    QTextCharFormat red;
    red.setForeground(MISTAKE);
    red.setFontWeight(QFont::Bold);
    for (const size_t j : mistakes_) {
        QTextCursor c(list->document());
        c.setPosition(ranges_[j].first);
        c.setPosition(ranges_[j].second, QTextCursor::KeepAnchor);
        c.mergeCharFormat(red);
    }
    QList<QTextEdit::ExtraSelection> marked;
    // Position 0 has no move leading to it, so nothing is highlighted there; otherwise the
    // cursor's move is ply cursor_ - 1.
    if (cursor_ > 0) {
        QTextEdit::ExtraSelection s;
        s.cursor = QTextCursor(list->document());
        s.cursor.setPosition(ranges_[cursor_ - 1].first);
        s.cursor.setPosition(ranges_[cursor_ - 1].second, QTextCursor::KeepAnchor);
        s.format.setBackground(HIGHLIGHT);
        marked.push_back(s);
        QTextCursor visible(list->document());
        visible.setPosition(ranges_[cursor_ - 1].first);
        list->setTextCursor(visible);
        list->ensureCursorVisible();
    }
    list->setExtraSelections(marked);
}

bool ReviewPanel::eventFilter(QObject* o, QEvent* e) {
    if (!active_ || e->type() != QEvent::KeyPress) return false;
    auto* w = qobject_cast<QWidget*>(o);
    // Key presses in other windows, such as a message box, keep their usual meaning.
    if (!w || w->window() != &dlg_) return false;
    const auto* k = static_cast<QKeyEvent*>(e);
    // Arrow keys on the numeric pad carry the keypad modifier and count as plain ones;
    // combinations with Shift, Ctrl or Alt pass through.
    if (k->modifiers() != Qt::NoModifier && k->modifiers() != Qt::KeypadModifier) return false;
    switch (k->key()) {
    case Qt::Key_Left:
        step(-1);
        // Returning true consumes the key, so the focused widget does not act on it as well.
        return true;
    case Qt::Key_Right:
        step(1);
        return true;
    case Qt::Key_Home:
        moveto(0);
        return true;
    case Qt::Key_End:
        moveto(positions() - 1);
        return true;
    default:
        return false;
    }
}

void ReviewPanel::watch() {
    const Activity a = running();
    if (a == Activity::none || review_.running()) {
        foreign_ = 0;
        return;
    }
    // Another activity has the board. An inspection is told from the review's own by a second
    // look: the review's activity ends a moment after its thread's work.
    if (a != Activity::inspection || ++foreign_ >= 2) leave(false);
}
