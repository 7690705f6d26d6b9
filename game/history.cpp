/*
 * Keeps the one current game behind a mutex and works out from a history what the window says of
 * it. No later position is stored: positionafter replays the plies from the start, and the line
 * under the board is built on that replay. The functions that take a history touch no shared
 * state, so they need no lock on a caller's own copy.
 */
#include "game/history.h"

#include <mutex>

#include "board/rules.h"
#include "game/wording.h"

namespace {

std::mutex historylock;
GameHistory current;

bool human(const GameHistory& h, int colour) {
    return colour == BLACK ? h.blackhuman : h.whitehuman;
}

std::string counts(const Board& b) {
    int black = 0, white = 0;
    for (Pos p = FIRSTSQ; p <= LASTSQ; ++p) {
        black += b[p] == BLACK;
        white += b[p] == WHITE;
    }
    return "黒 " + std::to_string(black) + " – " + std::to_string(white) + " 白";
}

} // namespace

GameHistory currenthistory() {
    std::lock_guard<std::mutex> g(historylock);
    return current;
}

void sethistory(const GameHistory& h) {
    std::lock_guard<std::mutex> g(historylock);
    current = h;
}

void addply(int colour, Pos pos, Verdict said) {
    std::lock_guard<std::mutex> g(historylock);
    current.plies.push_back({colour, pos, said});
}

void setstanding(Standing s) {
    std::lock_guard<std::mutex> g(historylock);
    current.standing = s;
}

// An n past the end gives the last position. Passes hand over the turn but leave the board and the
// move number alone.
GamePosition positionafter(const GameHistory& h, size_t n) {
    GamePosition at{h.start, h.startturn, h.startmoveno};
    for (size_t i = 0; i < n && i < h.plies.size(); ++i) {
        const Ply& p = h.plies[i];
        if (p.pos != 0) {
            putstone(at.board, p.colour, p.pos);
            ++at.moveno;
        }
        at.turn = 3 - p.colour;
    }
    // A recorded next ply settles whose turn it is, over the plain alternation above.
    if (n < h.plies.size()) at.turn = h.plies[n].colour;
    return at;
}

bool fromstart(const GameHistory& h) {
    Board b;
    startposition(b);
    return h.start == b && h.startturn == BLACK;
}

std::string transcript(const GameHistory& h) {
    std::string s;
    for (const Ply& p : h.plies)
        if (p.pos != 0) s += squarename(p.pos);
    return s;
}

std::string standingline(const GameHistory& h) {
    if (h.standing == Standing::none) return "";
    const GamePosition at = lastposition(h);
    const std::string discs = counts(at.board);
    switch (h.standing) {
    // A loss on time comes before the disc result, since the side that ran out may be ahead in
    // discs.
    case Standing::over: {
        if (h.timedout == BLACK) return "黒: 時間切れ · " + discs + ", 白の勝ち";
        if (h.timedout == WHITE) return "白: 時間切れ · " + discs + ", 黒の勝ち";
        return discs + ", " + resultwords(at.board);
    }
    case Standing::stopped:
        return discs + " (中断)";
    default:
        break;
    }
    std::string line;
    if (!h.plies.empty() && h.plies.back().pos == 0)
        line = std::string(colourname(h.plies.back().colour)) + ": pass · ";
    if (h.standing == Standing::thinking)
        line += std::string(colourname(at.turn)) + ": 考え中…";
    else
        line += std::string(colourname(at.turn)) + "の番です";
    line += " · " + discs;
    if (!h.plies.empty() && h.plies.back().said.kind != Verdict::none)
        line += " · " + moveline(h.plies.back());
    return line;
}

// Keeping n plies drops ply n itself, so its player is to move again. With a person as black
// against the engine, f5 d6 gives 0: ply 1 is the engine's, ply 0 the person's. Passes are
// skipped, as they offer no choice.
int takebackpoint(const GameHistory& h) {
    for (int n = static_cast<int>(h.plies.size()) - 1; n >= 0; --n) {
        const Ply& p = h.plies[n];
        if (p.pos != 0 && human(h, p.colour)) return n;
    }
    return -1;
}
