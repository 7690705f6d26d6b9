#include "ui/commands.h"

#include "board/rules.h"
#include "game/activity.h"
#include "game/gamethread.h"
#include "game/selffight.h"
#include "platform/tick.h"
#include "report/draw.h"
#include "report/report.h"
#include "search/driver.h"
#include "search/hashfile.h"
#include "search/searchview.h"
#include "tools/import.h"
#include "tools/replay.h"
#include "tools/shuffle.h"
#include "tools/viewer.h"
#include "ui/controls.h"
#include "ui/picture.h"

void boardclick(int x, int y) {
    const int col = colat(x);
    const int row = rowat(y);
    clickpos = (col >= 1 && col <= 8 && row >= 1 && row <= 8) ? posof(row, col) : 0;
}

void newgame(int black, int white) {
    // The position is reset on the game's own thread, once the running activity has ended.
    startplay(Activity::game, [black, white] {
        if (black >= 0) blackhuman = black;
        if (white >= 0) whitehuman = white;
        resetgame();
        gamethread();
    });
}

void setstones(int k) {
    for (;;) {
        clickpos = 0;
        const uint32_t t0 = tickcount();
        Pos pos = 0;
        for (;;) {
            sleepms(10);
            if (stoprequested()) return;
            if ((pos = takeclick()) != 0) break;
            if (tickcount() - t0 > 3000) {
                logprint(k == BLACK ? "黒石セット終了" : "白石セット終了");
                return;
            }
        }
        board[pos] = (board[pos] == BLACK || board[pos] == WHITE) ? EMPTY : static_cast<int8_t>(k);
        redraw(board, pos);
        int discs = 0;
        for (Pos p = FIRSTSQ; p <= LASTSQ; ++p) discs += board[p] == BLACK || board[p] == WHITE;
        moveno = discs;
    }
}

void startsetstones(int k) {
    startplay(Activity::editing, [k] { setstones(k); });
}

void flipturn() {
    turn = macroinv(turn);
    logprint("%s", turn == BLACK ? "黒番" : "白番");
}

bool playcommand(int id) {
    switch (id) {
    case IDC_DEBUG:
    case IDC_NOTHING:
        return true;
    case IDC_GAMESTART:
        newgame(-1, -1);
        return true;
    case IDC_CPU:
        newgame(0, 0);
        return true;
    case IDC_HUMAN:
        newgame(1, 1);
        return true;
    case IDC_BLACKHUMAN:
        newgame(1, 0);
        return true;
    case IDC_WHITEHUMAN:
        newgame(0, 1);
        return true;
    case IDC_SETBLACK:
        startsetstones(BLACK);
        return true;
    case IDC_SETWHITE:
        startsetstones(WHITE);
        return true;
    case IDC_FLIPTURN:
        if (commandallowed()) flipturn();
        return true;
    default:
        return false;
    }
}

void startmatch() {
    // Set up on the match's own thread, once the running activity has ended.
    startplay(Activity::match, [] {
        resetgame();
        selfFight();
    });
}

namespace {

// Runs fn holding off every other search; one log line instead while one runs (the way the
// activities refuse).
void withoutsearch(const std::function<void()>& fn) {
    if (!MCexclusive(fn)) logprint("*** a search is running");
}

} // namespace

bool inspectcommand(int id) {
    void (*fn)() = nullptr;
    switch (id) {
    case IDC_NEXTMOVE:
        fn = MCnextmove;
        break;
    case IDC_REPEAT:
        fn = MCrepeat;
        break;
    case IDC_SHOWHASH:
        fn = MCshowhash;
        break;
    case IDC_BOOKSHOW:
        fn = bookshow;
        break;
    default:
        return false;
    }
    if (commandallowed()) withoutsearch(fn);
    return true;
}

bool toolcommand(int id) {
    const char* name;
    void (*body)();
    switch (id) {
    case IDC_REPLAY:
        name = "the game-record replay";
        body = kifReplay;
        break;
    case IDC_MAKE:
        name = "the import";
        body = FOmake;
        break;
    case IDC_SHUFFLE:
        name = "the shuffle";
        body = FOshufflecommand;
        break;
    case IDC_VIEW:
        name = "the record viewer";
        body = FOview;
        break;
    default:
        return false;
    }
    // The position is reset only once the tool is sure to run, on the tool's own thread.
    starttool(name, [body] {
        resetgame();
        body();
    });
    return true;
}

void hashloadcommand(const std::function<std::string()>& choose) {
    if (!commandallowed()) return;
    // Asked first so that nobody picks a file only to be refused; the load itself is guarded
    // again, since a search may have started while the file dialog was open.
    if (MCsearching()) {
        logprint("*** a search is running");
        return;
    }
    const std::string path = choose();
    if (path.empty()) return;
    // The load replaces the key tables every search lookup uses.
    withoutsearch([&] { hashload(path); });
}
