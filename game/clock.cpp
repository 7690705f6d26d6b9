#include "game/clock.h"

#include <algorithm>
#include <cassert>
#include <cstdio>
#include <mutex>

#include "board/board.h"
#include "board/rules.h"
#include "endgame/solve.h"
#include "platform/tick.h"

namespace {

// The solver visits about 25 000 positions a millisecond on both cores here; a tenth of that
// is what a busy machine still gives.
constexpr uint64_t SOLVER_NODES_PER_MS = 2500;
// Below this a solve of a position worth solving hardly starts.
constexpr int SOLVER_MIN_MS = 20;

// One share of a stretch of time ms for the given moves: the overhead of each and a tenth
// kept back, the rest split evenly.
int share(int ms, int moves) {
    assert(moves >= 1);
    const int reserve = moves * MOVE_OVERHEAD_MS + ms / 10;
    return (ms - reserve) / moves;
}

} // namespace

int movebudget(const TimeLeft& t, int empties) {
    const int moves = std::max(1, (empties + 1) / 2);
    int budget; // what the shares give
    int most;   // the most this move can take and still leave time on the clock
    if (t.mainms > 0 || t.periodmoves <= 0) {
        const int main = std::max(0, t.mainms);
        budget = std::min(share(main, moves), main / 4);
        most = main;
        if (t.periodmoves > 0 && t.periodms > 0) {
            // Main time running out during this move leaves it the first of a period.
            const int first = std::min(share(t.periodms, t.periodmoves), t.periodms / 2);
            budget = std::max(budget, 0) + std::max(first, 0);
            most = main + t.periodms;
        }
    } else {
        const int period = std::max(0, t.periodms);
        budget = std::min(share(period, t.periodmoves), period / 2);
        most = period;
    }
    budget = std::max(budget, MIN_MOVE_MS);
    return std::max(1, std::min(budget, most));
}

TimeLeft aftermove(TimeLeft t, int ms, const TimeLeft& control) {
    assert(ms >= 0);
    if (t.mainms > 0 || control.periodmoves <= 0) {
        t.mainms -= ms;
        if (t.mainms >= 0 || control.periodmoves <= 0) return t;
        ms = -t.mainms; // the rest of the move runs in the first period
        t.mainms = 0;
        t.periodms = control.periodms;
        t.periodmoves = control.periodmoves;
    }
    t.periodms -= ms;
    if (t.periodms >= 0 && --t.periodmoves == 0) {
        t.periodms = control.periodms;
        t.periodmoves = control.periodmoves;
    }
    return t;
}

bool outoftime(const TimeLeft& t) {
    return (t.mainms <= 0 && t.periodmoves <= 0) || t.periodms < 0;
}

uint64_t solvernodes(int ms) {
    if (ms < SOLVER_MIN_MS) return 0;
    return static_cast<uint64_t>(ms) * SOLVER_NODES_PER_MS;
}

void solverready() {
    Board full;
    startposition(full);
    for (Pos p = FIRSTSQ; p <= LASTSQ; ++p)
        if (isplaying(p)) full[p] = BLACK;
    endsolve(full, WHITE);
}

// ---- GameClock

void GameClock::start(int ms) {
    assert(ms >= 0);
    total_ = ms;
    left_[BLACK] = left_[WHITE] = ms;
    running_ = 0;
}

void GameClock::run(int colour, uint32_t now) {
    assert(colour == BLACK || colour == WHITE);
    halt(now);
    if (total_ == 0) return;
    running_ = colour;
    since_ = now;
}

void GameClock::halt(uint32_t now) {
    if (running_ != 0) left_[running_] -= static_cast<int>(now - since_); // the tick count wraps
    running_ = 0;
}

int GameClock::left(int colour, uint32_t now) const {
    assert(colour == BLACK || colour == WHITE);
    if (total_ == 0) return -1;
    const int ran = colour == running_ ? static_cast<int>(now - since_) : 0;
    return std::max(0, left_[colour] - ran);
}

// ---- The window's clock

namespace {

std::mutex clocklock; // a leaf lock
GameClock windowclock;

} // namespace

void clockjoin(int ms, bool newgame) {
    std::lock_guard<std::mutex> g(clocklock);
    const uint32_t now = tickcount();
    windowclock.halt(now);
    if (newgame || windowclock.total() != ms || windowclock.left(BLACK, now) <= 0 ||
        windowclock.left(WHITE, now) <= 0)
        windowclock.start(ms);
}

void clockrun(int colour) {
    std::lock_guard<std::mutex> g(clocklock);
    windowclock.run(colour, tickcount());
}

void clockhalt() {
    std::lock_guard<std::mutex> g(clocklock);
    windowclock.halt(tickcount());
}

int clockleft(int colour) {
    std::lock_guard<std::mutex> g(clocklock);
    return windowclock.left(colour, tickcount());
}

bool clockout(int colour) { return clockleft(colour) == 0; }

std::string clocktext(int ms) {
    const int seconds = ms <= 0 ? 0 : (ms + 999) / 1000;
    char buf[32];
    std::snprintf(buf, sizeof buf, "%d:%02d", seconds / 60, seconds % 60);
    return buf;
}

std::string clockline() {
    int black, white;
    {
        std::lock_guard<std::mutex> g(clocklock);
        const uint32_t now = tickcount();
        black = windowclock.left(BLACK, now);
        white = windowclock.left(WHITE, now);
    }
    if (black < 0) return "";
    return "黒 " + clocktext(black) + "  白 " + clocktext(white);
}
