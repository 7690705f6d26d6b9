#include "ui/commands.h"

#include <cstdio>

#include "board/rules.h"
#include "game/activity.h"
#include "game/gamethread.h"
#include "game/history.h"
#include "game/searchview.h"
#include "game/selffight.h"
#include "platform/file.h"
#include "platform/tick.h"
#include "report/draw.h"
#include "report/report.h"
#include "search/driver.h"
#include "search/hashfile.h"
#include "tools/games.h"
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
        statusclear(); // the last game's or command's words are gone with it
        resetgame();
        sethistory({}); // a game of its own, never one that stopped here before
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
    startplay(Activity::editing, [k] {
        sethistory({});
        statusclear();
        setstones(k);
    });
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
        sethistory({});
        statusclear();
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

namespace {

// What an inspection left to see, in plain words.
const char* inspectionlegend(int id) {
    switch (id) {
    case IDC_NEXTMOVE:
        return "次の一手: 上の数字は探索の配分 (千分率)、下は勝率 (%)";
    case IDC_REPEAT:
        return "YYYYY: 数字は 100 回の探索でその手が選ばれた回数";
    default:
        return "AAAAA: 手の一覧はログにあります";
    }
}

} // namespace

bool inspectcommand(int id) {
    const char* name;
    std::function<void()> fn;
    switch (id) {
    case IDC_NEXTMOVE:
        name = "次の一手";
        fn = MCnextmove;
        break;
    case IDC_REPEAT:
        name = "YYYYY";
        fn = [] {
            statusprint("YYYYY 0/100");
            MCrepeat([](int done) {
                if (stoprequested()) return false;
                statusprint("YYYYY %d/100", done);
                return true;
            });
        };
        break;
    case IDC_SHOWHASH:
        name = "AAAAA";
        fn = MCshowhash;
        break;
    case IDC_BOOKSHOW:
        if (commandallowed()) withoutsearch(bookshow);
        return true;
    default:
        return false;
    }
    // Refused while an activity runs (its name in the log), or while a search runs outside the
    // activities (the engine's tests; a search that starts meanwhile refuses in withoutsearch).
    if (running() == Activity::none && MCsearching()) {
        logprint("*** a search is running");
        return true;
    }
    startinspection(name, [id, name, fn] {
        statusprint("%s …", name);
        withoutsearch(fn);
        // Stopped: the progress is no longer true and nothing was drawn. Done: the player's
        // line says what the numbers are (the developer's keeps the last search's summary).
        if (stoprequested())
            statusclear();
        else
            plainprint("%s", inspectionlegend(id));
    });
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
    // The position is reset only once the tool is sure to run, on the tool's own thread. The
    // tool has the board: no game stands under it, and no earlier words on the status line.
    starttool(name, [body] {
        sethistory({});
        statusclear();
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

// ---- The game for players

bool persongameinprogress() {
    const GameHistory h = currenthistory();
    return running() == Activity::game && (h.blackhuman || h.whitehuman) &&
           (h.standing == Standing::waiting || h.standing == Standing::thinking);
}

void continuegame(const GameHistory& h) {
    startplay(Activity::game, [h] {
        statusclear(); // a hint's legend or the last move's words are gone with the position
        const GamePosition at = lastposition(h);
        board = at.board;
        moveno = at.moveno;
        turn = at.turn;
        blackhuman = h.blackhuman ? 1 : 0;
        whitehuman = h.whitehuman ? 1 : 0;
        sethistory(h);
        gamethread();
    });
}

void takeback() {
    if (!commandallowed()) return;
    GameHistory h = currenthistory();
    const Activity a = running();
    const bool ours = a == Activity::game || (a == Activity::none && h.standing == Standing::over);
    const int keep = ours ? takebackpoint(h) : -1;
    if (keep < 0) {
        logprint("*** nothing to take back");
        return;
    }
    h.plies.resize(keep);
    h.standing = Standing::waiting;
    continuegame(h);
}

void hintcommand() {
    if (!commandallowed()) return;
    const Activity a = running();
    if (a == Activity::game && currenthistory().standing == Standing::waiting) {
        hintrequest = true; // the game thread, waiting for the click, runs it
        return;
    }
    if (a != Activity::none || MCsearching()) {
        logprint("*** a search is running");
        return;
    }
    startinspection("Hint", [] { withoutsearch(MChint); });
}

bool savegame(const std::string& path) {
    const GameHistory h = currenthistory();
    if (h.standing == Standing::none || !fromstart(h)) {
        logprint("*** no game from the start position to save");
        return false;
    }
    std::string text;
    for (const Ply& p : h.plies) text += std::to_string(p.pos) + "\n";
    if (h.standing == Standing::over && h.timedout == 0) { // a time-out ends no board
        const int r = finalresult(lastposition(h).board);
        text += (r > 0 ? "R+" : "R") + std::to_string(r) + "\n";
    }
    if (!writewhole(path, text)) {
        logprint("*** game save error: %s", path.c_str());
        return false;
    }
    logprint("=== game saved: %s", path.c_str());
    return true;
}

namespace {

// The game in the file at path, from the start position; false, with a log line, for a file
// that holds no legal game.
bool readgamefile(const std::string& path, GameHistory& h) {
    // A game record is a few hundred bytes; anything far larger is not one.
    constexpr long LIMIT = 1 << 16;
    std::string text;
    FILE* f = openregular(path);
    if (!f) {
        logprint("*** game open error: %s", path.c_str());
        return false;
    }
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0 && static_cast<long>(text.size()) <= LIMIT)
        text.append(buf, n);
    const bool readerr = std::ferror(f) != 0;
    std::fclose(f);
    std::vector<Pos> moves;
    std::string what;
    if (readerr)
        what = "read error";
    else if (static_cast<long>(text.size()) > LIMIT)
        what = "too large for a game record";
    else
        readgametext(text, moves, what);
    if (!what.empty()) {
        logprint("*** not a game: %s (%s)", path.c_str(), what.c_str());
        return false;
    }
    h = GameHistory{};
    startposition(h.start);
    int k = BLACK;
    for (const Pos p : moves) {
        h.plies.push_back({k, p});
        k = macroinv(k);
    }
    h.standing = Standing::waiting;
    return true;
}

} // namespace

bool opengame(const std::string& path, const std::function<std::pair<int, int>()>& choose) {
    GameHistory h;
    if (!readgamefile(path, h)) return false;
    const auto [black, white] = choose();
    if (black < 0) return false;
    h.blackhuman = black != 0;
    h.whitehuman = white != 0;
    logprint("=== game opened: %d moves", static_cast<int>(lastposition(h).moveno - 1));
    continuegame(h);
    return true;
}

bool opengame(const std::string& path, int black, int white) {
    return opengame(path, [black, white] { return std::make_pair(black, white); });
}

std::string movelisttext() {
    const GameHistory h = currenthistory();
    if (h.standing == Standing::none) return "";
    const GamePosition at = lastposition(h);
    std::string s = std::to_string(at.moveno - 1) + "手";
    if (fromstart(h)) s += ": " + transcript(h);
    return s;
}
