#pragma once
// Time for the engine and for the players: how long the engine may think about a move given
// what is left on its clock (kelmo-gtp's time_settings and time_left, the window's game of N
// minutes), and the window's game clock, one count per side.
#include <cstdint>
#include <string>

// What one side has left: main time, then Canadian overtime, periods in each of which a number
// of moves must be played. While main time runs, the period fields hold a whole period.
struct TimeLeft {
    int mainms = 0;      // main time left (at or below 0 once it has run out)
    int periodms = 0;    // time left in the current overtime period
    int periodmoves = 0; // moves still to play in that period; 0: no overtime at all
};

// The time a side has after a move that took ms, under the time control `control` (its main
// time, its period's length and moves; a side starts with left equal to it): main time first;
// a move that runs out of it is the first of a period, and a period whose moves are all played
// in time gives way to a whole new one. Past the time, outoftime tells.
TimeLeft aftermove(TimeLeft left, int ms, const TimeLeft& control);
// True when left has no time: main time gone without overtime, or a period overrun.
bool outoftime(const TimeLeft& left);

// What a move costs beyond its search's own time: the book, the reply, the playouts in flight
// when the time is up, the process's own slowness on a loaded machine.
constexpr int MOVE_OVERHEAD_MS = 40;
// The least time a move is given, about one playout: a search on time needs some.
constexpr int MIN_MOVE_MS = 10;

// How long the engine may think about its next move (in ms, at least 1) with `left` on its
// clock and `empties` empty squares on the board. What is left is shared over its moves still
// to come (about empties / 2), after a reserve for each move's overhead and a tenth kept back
// for the solver's steps and a slow machine; never more than a quarter of the main time (half
// of an overtime period), and never more than is left, even where that is under MIN_MOVE_MS.
// In main time with overtime to follow, the first period's share is added: this move may run
// into that period.
int movebudget(const TimeLeft& left, int empties);

// The positions the exact solver may visit in ms, at a rate a loaded machine still reaches; 0
// when ms is too short to be worth a try (the search answers then). A move on the clock gives
// the solver half its budget, so that the search still has time when the solver gives up.
uint64_t solvernodes(int ms);
// Makes the exact solver's table, which its first solve would otherwise make on the clock
// (96 MB: about a second on a busy machine). Once per process; later calls cost nothing.
void solverready();

// A game clock: each side's time for the whole game, counted down while that side is to move.
// The times are tick counts in milliseconds given by the caller. Not locked: the window's clock
// below guards one.
class GameClock {
  public:
    // Both sides get ms; nobody's time runs. 0: no clock.
    void start(int ms);
    // colour's time runs from now on; the side whose time ran until now is charged for it.
    void run(int colour, uint32_t now);
    // Nobody's time runs; the side whose time ran is charged.
    void halt(uint32_t now);
    // colour's time left at now (the running side's count included), -1 without a clock.
    int left(int colour, uint32_t now) const;
    // The time each side started with, 0 without a clock.
    int total() const { return total_; }
    // The colour whose time runs, 0 for none.
    int running() const { return running_; }

  private:
    int total_ = 0;
    int left_[3] = {0, 0, 0}; // by colour
    int running_ = 0;
    uint32_t since_ = 0;
};

// The window's game clock. The game thread starts and charges it; the interface thread reads
// it every 100 ms. Each call takes the clock's lock, a leaf lock.
//
// At the start of a game thread: a new game, a game with another time per side, or one in
// which a side has no time left starts the clock afresh at ms (0: no clock); a game that goes
// on (take back, an opened game) keeps its counts.
void clockjoin(int ms, bool newgame);
// colour's time runs from now (its turn began).
void clockrun(int colour);
// Nobody's time runs (the game ended or stopped).
void clockhalt();
// colour's time left now, -1 without a clock.
int clockleft(int colour);
// True when colour plays on the clock and has no time left.
bool clockout(int colour);
// Halts the window's clock when it goes out of scope: every way out of the game thread.
struct ClockHaltOnExit {
    ClockHaltOnExit() = default;
    ClockHaltOnExit(const ClockHaltOnExit&) = delete;
    ClockHaltOnExit& operator=(const ClockHaltOnExit&) = delete;
    ~ClockHaltOnExit() { clockhalt(); }
};
// The window's clock line: "黒 4:59  白 5:00" (minutes and seconds, rounded up, so that 0:00
// is shown only once the time is out), "" without a clock.
std::string clockline();
// Formats ms as minutes and seconds rounded up ("4:59", "0:00" at or below 0).
std::string clocktext(int ms);
