/*
 * Shows the game in a window and turns button presses, board clicks and menu choices into calls on
 * the command functions. Engine and game threads do not touch the widgets themselves: what they
 * report is posted to the interface thread, and their questions run there while they wait for the
 * answer. A 100 ms timer pulls the rest, copying the current game's standing, moves and clock into
 * the labels. The board is a shared canvas image, read under uilock when painting. startup() has
 * to run after construction and before the dialog is shown, and the destructor takes back what
 * startup() registered.
 */
#include "ui/dialog.h"

#include <QActionGroup>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDateTime>
#include <QFileDialog>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QThread>
#include <mutex>

#include "board/random.h"
#include "board/rules.h"
#include "game/activity.h"
#include "game/clock.h"
#include "game/engine.h"
#include "game/gamethread.h"
#include "game/history.h"
#include "game/summary.h"
#include "nn/weights.h"
#include "platform/tick.h"
#include "report/draw.h"
#include "search/driver.h"
#include "ui/commands.h"
#include "ui/controls.h"
#include "ui/review.h"

namespace {

// Scales each of the four numbers by DLU and rounds it on its own, so a right edge can differ by a
// pixel from the rounded sum of x and w.
QRect dlu(int x, int y, int w, int h) {
    return QRect(qRound(x * DLU), qRound(y * DLU), qRound(w * DLU), qRound(h * DLU));
}

// The game clock: left of the line under the board and the move list, right of the buttons.
const QRect CLOCKPLACE(66, 408, 82, 44);

// Runs fn on the interface thread and waits for it (at once when already there).
template <class F> void oninterface(QObject* o, F fn) {
    // A blocking queued call to the thread one is already on would wait for itself for ever, hence
    // the direct call. Because the other branch returns only after fn has run, callers may capture
    // their locals by reference. The calling thread must not hold anything the interface thread
    // needs to get to fn.
    if (QThread::currentThread() == o->thread())
        fn();
    else
        QMetaObject::invokeMethod(o, fn, Qt::BlockingQueuedConnection);
}

// One command button: its id is the key in controls_ and the value handed to command(), and x and
// y are in dialog units. A button with shown false is still created and connected, just not
// visible.
struct ButtonSpec {
    int id;
    const char* caption;
    int x, y;
    bool shown;
};

// The order of the rows is the tab order. The buttons stand in two columns, at x 0 and x 42, with
// rows 18 units apart, so a new row needs a free place as well as an id of its own; a repeated id
// would replace the earlier button in controls_.
const ButtonSpec BUTTONS[] = {
    {IDC_DEBUG, "Debug", 0, 18, false},
    {IDC_GAMESTART, "ゲーム開始", 0, 36, false},
    {IDC_CPU, "CPU", 0, 54, true},
    {IDC_HUMAN, "human", 0, 72, true},
    {IDC_BLACKHUMAN, "黒番", 0, 90, true},
    {IDC_WHITEHUMAN, "白番", 0, 108, true},
    {IDC_SELFFIGHT, "self_fight", 0, 126, false},
    {IDC_NEXTMOVE, "次の一手", 0, 144, false},
    {IDC_REPEAT, "YYYYY", 0, 162, false},
    {IDC_NOTHING, "ZZZZZ", 0, 180, false},
    {IDC_SHOWHASH, "AAAAA", 0, 198, false},
    {IDC_BOOKSHOW, "Hash表示", 0, 216, false},
    {IDC_HASHLOAD, "hash load", 0, 234, false},
    {IDC_REPLAY, "表示", 0, 252, false},
    {IDC_MAKE, "make", 42, 18, false},
    {IDC_SHUFFLE, "shuffle", 42, 36, false},
    {IDC_VIEW, "disp", 42, 54, false},
    {IDC_SETBLACK, "黒石セット", 42, 72, false},
    {IDC_SETWHITE, "白石セット", 42, 90, false},
    {IDC_FLIPTURN, "手番反転", 42, 108, false},
};

} // namespace

// Four overlapping discs on a board-coloured square, black at top left and bottom right, white on
// the other diagonal. The white ones are painted last and so lie over the black where they meet.
QIcon appicon() {
    QPixmap pm(32, 32);
    pm.fill(QColor(0xE0, 0xA0, 0x40));
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::black);
    p.setBrush(Qt::black);
    p.drawEllipse(QRectF(2, 2, 16, 16));
    p.drawEllipse(QRectF(14, 14, 16, 16));
    p.setBrush(Qt::white);
    p.drawEllipse(QRectF(14, 2, 16, 16));
    p.drawEllipse(QRectF(2, 14, 16, 16));
    return QIcon(pm);
}

// ---- The input box

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Input Box"));
    setFixedSize(qRound(170 * DLU), qRound(62 * DLU));
    setFont(QFont(QStringLiteral("MS UI Gothic"), 9));
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("1"));
    ok->setGeometry(dlu(113, 41, 50, 14));
    ok->setDefault(true);
    value_ = new QLineEdit(this);
    value_->setObjectName(QStringLiteral("1001"));
    value_->setGeometry(dlu(42, 12, 126, 14));
    prompt_ = new QLineEdit(this);
    prompt_->setObjectName(QStringLiteral("1002"));
    prompt_->setGeometry(dlu(6, 12, 30, 14));
    prompt_->setFrame(false);
    prompt_->setAlignment(Qt::AlignRight);
    // Tab order as in the template: OK, value, prompt.
    setTabOrder(ok, value_);
    setTabOrder(value_, prompt_);
    // The fields are copied out before accept() ends exec(). Closing the box any other way leaves
    // m_value and m_prompt as the caller set them.
    connect(ok, &QPushButton::clicked, this, [this] {
        m_value = value_->text();
        m_prompt = prompt_->text();
        accept();
    });
}

// Fills the fields from the members at each showing, so the caller sets m_prompt and m_value first
// and reads them back after an accepted return.
int CAboutDlg::exec() {
    value_->setText(m_value);
    prompt_->setText(m_prompt);
    return QDialog::exec();
}

// ---- The main dialog

CKelmoDlg::CKelmoDlg() {
    setWindowTitle(QStringLiteral("Kelmo"));
    setWindowIcon(appicon());
    // The flags are listed one by one to leave out the maximize button.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setFont(QFont(QStringLiteral("MS UI Gothic"), 9));
    resize(qRound(426 * DLU), qRound(300 * DLU));
    // Smaller would cut off the board and the log.
    setMinimumSize(size());
    // Qt no longer clears the background before a paint, so paintEvent() has to cover the whole
    // window itself.
    setAttribute(Qt::WA_OpaquePaintEvent);

    auto* end = new QPushButton(QStringLiteral("終了"), this);
    end->setGeometry(dlu(0, 0, 36, 14));
    end->setDefault(true);
    // accept() ends in done(), as does reject() for Esc and the close button, so each way out
    // passes the question asked there.
    connect(end, &QPushButton::clicked, this, &QDialog::accept);
    controls_[IDOK_END] = end;

    status_ = new QLineEdit(this);
    status_->setGeometry(dlu(36, 0, 270, 14));
    status_->setFrame(false);
    status_->setAlignment(Qt::AlignCenter);
    status_->setReadOnly(true);
    controls_[IDC_STATUS] = status_;

    log_ = new QPlainTextEdit(this);
    log_->setGeometry(dlu(306, 6, 114, 294));
    // Long lines (a refusal with a path) wrap, at a word or anywhere, so each is read whole and
    // the pane never scrolls sideways to follow the cursor to a line's end.
    log_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    log_->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    log_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    log_->setReadOnly(true);
    controls_[IDC_LOG] = log_;

    // setTabOrder() links two widgets at a time, so prev carries the end of the chain: 終了, status
    // line, log, then the buttons in table order. Hidden buttons are linked too and take their
    // place once shown.
    QWidget* prev = end;
    setTabOrder(prev, status_);
    setTabOrder(status_, log_);
    prev = log_;
    for (const ButtonSpec& b : BUTTONS) {
        auto* w = new QPushButton(QString::fromUtf8(b.caption), this);
        w->setGeometry(dlu(b.x, b.y, 36, 14));
        // Push buttons in a QDialog are auto-default unless told otherwise; the one with the focus
        // would then take Enter from 終了.
        w->setAutoDefault(false);
        w->setVisible(b.shown);
        const int id = b.id;
        connect(w, &QPushButton::clicked, this, [this, id] { command(id); });
        controls_[id] = w;
        setTabOrder(prev, w);
        prev = w;
    }
    for (auto& [id, w] : controls_) w->setObjectName(QString::number(id));

    // Under the board: where the game stands, then its moves.
    gameline_ = new QLabel(this);
    gameline_->setObjectName(QStringLiteral("gameline"));
    // Plain pixels from here on, not dialog units, to line up with the board picture. The label
    // and the move list share the left edge 150 and width 380 of gamearea(), and the clock ends at
    // 66 + 82 = 148, just left of them.
    gameline_->setGeometry(150, 408, 380, 20);
    gameline_->setAlignment(Qt::AlignCenter);
    QFont big = font();
    big.setPixelSize(15);
    big.setBold(true);
    gameline_->setFont(big);
    moves_ = new QPlainTextEdit(this);
    moves_->setObjectName(QStringLiteral("movelist"));
    moves_->setGeometry(150, 432, 380, 88);
    moves_->setReadOnly(true);
    moves_->setFrameShape(QFrame::NoFrame);
    moves_->setWordWrapMode(QTextOption::WrapAnywhere);
    moves_->setFocusPolicy(Qt::NoFocus);
    moves_->setContextMenuPolicy(Qt::NoContextMenu); // the dialog's menu, with its copy item
    // Leaves the move list unfilled, so what paintEvent() draws beneath it shows through.
    moves_->viewport()->setAutoFillBackground(false);
    // Beside those lines, left of them: each side's time on the game clock.
    clock_ = new QLabel(this);
    clock_->setObjectName(QStringLiteral("clock"));
    clock_->setGeometry(CLOCKPLACE);
    clock_->setAlignment(Qt::AlignRight | Qt::AlignTop);
    clock_->setWordWrap(true); // one side a line
    clock_->setFont(big);
    clock_->hide();
    review_ = new ReviewPanel(*this); // its strip below the board, shown during a review

    // Polling keeps the game threads free of these labels: they change the game's state, and the
    // next tick, at most about 100 ms later when the interface is idle, shows it.
    connect(&timer_, &QTimer::timeout, this, [this] {
        uirefresh();
        showgame();
        showclock();
    });
    // The four questions below are held as replaceable functions, and the code that asks them goes
    // through these members, so another function can answer in place of a dialog.
    choosefile = [this] { return openfiledialog(); };
    choosesavefile = [this] {
        QFileDialog box(this);
        box.setOption(QFileDialog::DontUseNativeDialog);
        box.setAcceptMode(QFileDialog::AcceptSave);
        box.setNameFilter(QStringLiteral("Game records (*.kif);;All files (*)"));
        // Added to a typed name that has no suffix, so "abc" is saved as "abc.kif". A cancelled
        // box gives an empty path, which savegamecommand() takes as no.
        box.setDefaultSuffix(QStringLiteral("kif"));
        box.selectFile(QStringLiteral("game.kif"));
        if (box.exec() != QDialog::Accepted || box.selectedFiles().isEmpty()) return std::string();
        return box.selectedFiles().first().toStdString();
    };
    chooseplayers = [this] {
        QMessageBox box(QMessageBox::NoIcon, QStringLiteral("Open game"),
                        QStringLiteral("Who plays from here?"), QMessageBox::Cancel, this);
        struct Choice {
            const char* caption;
            int black, white;
        } const choices[] = {{"黒番", 1, 0}, {"白番", 0, 1}, {"human", 1, 1}, {"CPU", 0, 0}};
        std::map<QAbstractButton*, std::pair<int, int>> players;
        for (const Choice& c : choices)
            players[box.addButton(QString::fromUtf8(c.caption), QMessageBox::AcceptRole)] = {
                c.black, c.white};
        box.exec();
        // Cancel is not in the map, so it gives {-1, -1}, which opengame() reads as a cancelled
        // question. The button 黒番 gives {1, 0}: a person plays black, the engine white.
        auto it = players.find(box.clickedButton());
        return it == players.end() ? std::make_pair(-1, -1) : it->second;
    };
    confirmquit = [this] {
        QMessageBox box(QMessageBox::Question, QStringLiteral("Kelmo"),
                        QStringLiteral("対局中です。終了しますか？"),
                        QMessageBox::Yes | QMessageBox::No, this);
        // Enter pressed without thinking keeps the game.
        box.setDefaultButton(QMessageBox::No);
        return box.exec() == QMessageBox::Yes;
    };
}

CKelmoDlg::~CKelmoDlg() {
    // The members are destroyed after this body, so the pointers handed out in startup() are
    // withdrawn while the dialog and its canvas still exist.
    setreportwindow(nullptr);
    setinputwindow(nullptr);
    setmodalwindow(nullptr);
    setcanvas(nullptr);
}

// Order matters here. The windows and the canvas are registered before anything that may report or
// draw, the position is set before it is drawn, and the timer starts last, so its first tick finds
// a complete game.
void CKelmoDlg::startup() {
    setreportwindow(this);
    setinputwindow(this);
    setmodalwindow(this);
    // The canvas keeps the size the window has now. If the window is enlarged later, the area
    // beyond it shows only the background fill.
    canvas_ = std::make_unique<ImageCanvas>(width(), height());
    setcanvas(canvas_.get());
    progdir = exedir();
    seedrand(tickcount());
    resetgame();
    redraw(board, 0);
    MCinit();
    // The status line shows each search's summary; the window is brought up to date first.
    setsearchreporter(statusreporter(uirefresh));
    const QDateTime now = QDateTime::currentDateTime();
    setWindowTitle(QStringLiteral("リバーシ ") + now.toString(QStringLiteral("MM/dd/yy")) +
                   QStringLiteral(" ") + now.toString(QStringLiteral("HH:mm:ss")));
    timer_.start(100);
}

// Null for an id that has no control, so callers must check ids that do not come from the table.
QWidget* CKelmoDlg::control(int id) const {
    auto it = controls_.find(id);
    return it == controls_.end() ? nullptr : it->second;
}

void CKelmoDlg::command(int id) {
    switch (id) {
    case IDC_SELFFIGHT:
        startmatch();
        break;
    case IDC_HASHLOAD:
        hashloadcommand(choosefile);
        break;
    default:
        // Each function returns false for an id that is not its own, so the next one is tried.
        // IDC_CPU, for example, falls through the tools and the inspections and reaches
        // playcommand(), which starts newgame(0, 0). An id unknown to all three does nothing.
        if (!toolcommand(id) && !inspectcommand(id)) playcommand(id);
    }
}

std::string CKelmoDlg::openfiledialog() {
    // Qt's own dialog: the same on every desktop, and one that tests can drive.
    QFileDialog box(this);
    box.setOption(QFileDialog::DontUseNativeDialog);
    box.setAcceptMode(QFileDialog::AcceptOpen);
    box.setFileMode(QFileDialog::ExistingFile);
    if (box.exec() != QDialog::Accepted || box.selectedFiles().isEmpty()) return "";
    return box.selectedFiles().first().toStdString();
}

void CKelmoDlg::showallcommands() {
    // Every id in the table got its button in the constructor, so the lookup cannot add an empty
    // entry to the map here.
    for (const ButtonSpec& b : BUTTONS) controls_[b.id]->setVisible(true);
}

// May be called from any thread. The log is given whole and replaces the text shown, it is not
// appended to.
void CKelmoDlg::showtexts(const std::string& status, const std::string& plain,
                          const std::string& log) {
    QString l = QString::fromUtf8(log.c_str());
    // Each line end becomes a single newline and the last one is dropped, or the pane would end in
    // an empty line: "a\r\nb\r\n" is shown as "a" and "b".
    l.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    if (l.endsWith('\n')) l.chop(1);
    // The texts are captured by value because the queued call can run after this function has
    // returned.
    auto show = [this, status, plain, l] {
        statustext_ = status;
        plaintext_ = plain;
        showstatus();
        log_->setPlainText(l);
        // Keeps the newest line in view, since setPlainText() goes back to the top.
        log_->moveCursor(QTextCursor::End);
    };
    if (QThread::currentThread() == thread())
        show();
    else
        QMetaObject::invokeMethod(this, show, Qt::QueuedConnection);
}

// Both wordings are kept, so switching developer_ changes the line at once without waiting for a
// new report. The tooltip has the detailed text in either mode.
void CKelmoDlg::showstatus() {
    const QString detail = QString::fromStdString(statustext_);
    status_->setText(developer_ ? detail : QString::fromStdString(plaintext_));
    status_->setCursorPosition(0); // a line wider than the field shows its beginning
    status_->setToolTip(detail);
}

void CKelmoDlg::setdeveloper(bool on) {
    developer_ = on;
    showstatus();
}

// Stands in for QWidget::repaint(), but only posts an update, which makes it usable from other
// threads. Qt merges updates that are pending together into one paint.
void CKelmoDlg::repaint() {
    QMetaObject::invokeMethod(
        this, [this] { update(); }, Qt::QueuedConnection);
}

// The calling thread goes on only after the box has been closed.
void CKelmoDlg::fatalbox(const std::string& msg) {
    const QString text = QString::fromUtf8(msg.c_str());
    oninterface(this, [text] {
        QMessageBox box(QMessageBox::NoIcon, QStringLiteral("Tarvo"), text, QMessageBox::Ok);
        box.exec();
    });
}

// prompt and value are both input and output: they fill the box, and are overwritten only on OK.
// On a false return they are unchanged.
bool CKelmoDlg::showinput(std::string& prompt, std::string& value) {
    bool ok = false;
    oninterface(this, [&] {
        CAboutDlg box(this);
        box.m_prompt = QString::fromUtf8(prompt.c_str());
        box.m_value = QString::fromUtf8(value.c_str());
        ok = box.exec() == QDialog::Accepted;
        if (ok) {
            prompt = box.m_prompt.toStdString();
            value = box.m_value.toStdString();
        }
    });
    return ok;
}

// Yes alone counts as agreement; any other way of closing the box returns false.
bool CKelmoDlg::askyesno(const std::string& text) {
    bool yes = false;
    const QString t = QString::fromUtf8(text.c_str());
    oninterface(this, [&] {
        QMessageBox box(QMessageBox::NoIcon, QString(), t, QMessageBox::Yes | QMessageBox::No);
        yes = box.exec() == QMessageBox::Yes;
    });
    return yes;
}

// Lets a tool's thread ask for a file: the question runs on the interface thread while the caller
// waits. An empty path means cancelled.
std::string CKelmoDlg::openfile() {
    std::string path;
    oninterface(this, [&] { path = choosefile(); });
    return path;
}

void CKelmoDlg::showversion() {
    InputBox box;
    box.show();
}

// Overrides the point where accept() and reject() meet. Returning without the base call keeps the
// dialog open. A game between two engines, or one that is over, closes without a question.
void CKelmoDlg::done(int r) {
    if (persongameinprogress() && !confirmquit()) return;
    QDialog::done(r);
}

// The board and the lines under it, x 150 to 529 and y 60 to 524. A right click inside it gets the
// game items in the menu, one outside only the general ones.
QRect CKelmoDlg::gamearea() { return QRect(150, 60, 380, 465); }

void CKelmoDlg::showgame() {
    if (review_->active()) return; // the review shows its own position
    const QString line = QString::fromStdString(standingline(currenthistory()));
    // This runs at each tick, so texts are set only when they differ; otherwise the labels would
    // be laid out again and a selection or scroll position in the move list lost ten times a
    // second.
    if (gameline_->text() != line) {
        // 15 pixels where the line fits, smaller for a long one (the engine's move told in
        // words beside the counts) rather than cut at the label's ends.
        QFont f = gameline_->font();
        // Starts at 15 each time, so a short line after a long one grows back. If a line measures
        // 400 pixels at size 15 and 373 at 14, 14 is taken, as the label is 380 wide. A line too
        // wide even at 11 stays at 11.
        for (int size = 15; size >= 11; --size) {
            f.setPixelSize(size);
            if (QFontMetrics(f).horizontalAdvance(line) <= gameline_->width()) break;
        }
        gameline_->setFont(f);
        gameline_->setText(line);
    }
    const QString moves = QString::fromStdString(movelisttext());
    if (moves_->toPlainText() != moves) moves_->setPlainText(moves);
}

void CKelmoDlg::copymoves() {
    // Works on its own copy of the history, so a move made meanwhile cannot change it halfway
    // through.
    const GameHistory h = currenthistory();
    QApplication::clipboard()->setText(QString::fromStdString(transcript(h)));
}

void CKelmoDlg::savegamecommand() {
    const std::string path = choosesavefile();
    // savegame() logs its own success or failure, so its result is not needed here.
    if (!path.empty()) savegame(path);
}

void CKelmoDlg::opengamecommand() {
    // Asked before the file dialog, so nobody picks a file for a command that is then refused.
    if (!commandallowed()) return;
    const std::string path = choosefile();
    if (path.empty()) return;
    // Who plays is asked only once the file holds a legal game.
    opengame(path, chooseplayers);
}

void CKelmoDlg::paintEvent(QPaintEvent*) {
    // Game threads draw into the same image, so the lock is held for the whole paint. The canvas
    // is still null until startup() has made it.
    std::lock_guard<CriticalSection> g(uilock);
    QPainter p(this);
    p.fillRect(rect(), palette().window());
    if (canvas_) p.drawImage(0, 0, canvas_->image());
}

void CKelmoDlg::mousePressEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton)
        boardclick(e->position().toPoint().x(), e->position().toPoint().y());
}

// The menu is built anew at each right click, so its ticks and enabled items show the state at
// that moment.
void CKelmoDlg::contextMenuEvent(QContextMenuEvent* e) {
    QMenu menu(this);
    if (gamearea().contains(e->pos())) {
        const GameHistory h = currenthistory();
        menu.addAction(QStringLiteral("Hint"), this, [] { hintcommand(); });
        menu.addAction(QStringLiteral("Take back"), this, [] { takeback(); });
        QAction* copy = menu.addAction(QStringLiteral("Copy moves"), this, [this] { copymoves(); });
        // A transcript needs a game that began from the start position and has at least one move.
        copy->setEnabled(fromstart(h) && !h.plies.empty());
        menu.addAction(QStringLiteral("Save game…"), this, [this] { savegamecommand(); });
        menu.addAction(QStringLiteral("Open game…"), this, [this] { opengamecommand(); });
        menu.addAction(QStringLiteral("Review game"), this, [this] { review_->reviewgame(); });
        menu.addAction(QStringLiteral("Review from clipboard"), this,
                       [this] { review_->reviewclipboard(); });
        menu.addSeparator();
    }
    menu.addAction(QStringLiteral("バージョン情報 Kelmo(&A)..."), this, [this] { showversion(); });
    menu.addAction(QStringLiteral("Show all commands"), this, [this] { showallcommands(); });
    addlevelmenu(menu);
    QAction* marks = menu.addAction(QStringLiteral("Legal moves"));
    marks->setCheckable(true);
    marks->setChecked(legalmarks.load());
    // Connected after setChecked(), so that showing the present state does not count as a toggle.
    // The two options below follow the same order.
    connect(marks, &QAction::toggled, this, [](bool on) { legalmarks.store(on); });
    QAction* detail = menu.addAction(QStringLiteral("Developer's summary"));
    detail->setCheckable(true);
    detail->setChecked(developer_);
    connect(detail, &QAction::toggled, this, [this](bool on) { setdeveloper(on); });
    QAction* exact = menu.addAction(QStringLiteral("Exact end-game solver"));
    exact->setCheckable(true);
    exact->setChecked(exactendgame.load());
    connect(exact, &QAction::toggled, this, [](bool on) { exactendgame.store(on); });
    // Returns once the menu has closed. The menu and the actions it owns end with this function.
    menu.exec(e->globalPos());
}

// ---- The engine's level and the game clock

void CKelmoDlg::addlevelmenu(QMenu& menu) {
    // One entry of the level list; a null caption stands for a separator. The level's numbers are
    // the playouts, the milliseconds for a move and the milliseconds a side has for the game, with
    // 0 where a limit is not used: 5 minutes a side is 5 * 60 * 1000 = 300000.
    struct Item {
        const char* caption;
        EngineLevel level;
    };
    const EngineLevel playouts{}; // 500 playouts
    const Item items[] = {
        {"100 playouts", {100, 0, 0}},
        {"500 playouts", playouts},
        {"2000 playouts", {2000, 0, 0}},
        {"10000 playouts", {10000, 0, 0}},
        {nullptr, {}},
        {"1 second a move", {playouts.playouts, 1000, 0}},
        {"5 seconds a move", {playouts.playouts, 5000, 0}},
        {nullptr, {}},
        {"Game: 1 minute a side", {playouts.playouts, 0, 60000}},
        {"Game: 5 minutes a side", {playouts.playouts, 0, 300000}},
        {"Game: 15 minutes a side", {playouts.playouts, 0, 900000}},
    };
    QMenu* level = menu.addMenu(QStringLiteral("Level"));
    // An action group is exclusive by default, so one level at most is ticked. It belongs to the
    // submenu and goes with it.
    auto* group = new QActionGroup(level);
    const EngineLevel now = enginelevel();
    for (const Item& i : items) {
        if (!i.caption) {
            level->addSeparator();
            continue;
        }
        QAction* a = level->addAction(QString::fromUtf8(i.caption));
        a->setCheckable(true);
        // A level in force that equals none of the entries leaves the list without a tick.
        a->setChecked(i.level == now);
        group->addAction(a);
        // A copy, since the choice is made in menu.exec(), after this function has returned and
        // items is gone.
        const EngineLevel chosen = i.level;
        // From the engine's next move; a game clock from the next game.
        connect(a, &QAction::triggered, this, [chosen] { setenginelevel(chosen); });
    }
}

void CKelmoDlg::showclock() {
    const QString line = QString::fromStdString(::clockline());
    if (clock_->text() != line) clock_->setText(line);
    // An empty line means there is no clock to show, and the label is hidden. The text is set
    // first, so a clock that reappears does not show an old time.
    clock_->setVisible(!line.isEmpty());
}

// ---- The application

CKelmoApp::CKelmoApp(int& argc, char** argv) : app_(argc, argv) {
    // app_ is built in the initializer list, before this line, because Qt needs the application
    // object to exist before a pixmap or widget is made.
    QApplication::setWindowIcon(appicon());
    installfonts();
}

int CKelmoApp::run() {
    CKelmoDlg dlg;
    dlg.startup(); // a failure here ends the process before the dialog is shown
    // The modal loop is the program's event loop, so run() ends when the dialog does. The dialog
    // is a local and is destroyed here, while app_ still exists.
    dlg.exec();
    return 0;
}
