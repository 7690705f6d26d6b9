#pragma once
// The Go Text Protocol (version 2) for Reversi. A session owns its position (board, side to
// move, move number) and the positions undo returns to; it searches with a search it is given
// and leaves the shared board alone.
#include <cstdint>
#include <string>
#include <vector>

#include "board/board.h"
#include "game/clock.h"
#include "search/driver.h"

// One session per search: it takes that search's summaries for as long as it lives.
class GtpSession {
  public:
    // A session at the start position, black to move, move 1.
    explicit GtpSession(Search& search = defaultsearch());
    ~GtpSession();
    GtpSession(const GtpSession&) = delete;
    GtpSession& operator=(const GtpSession&) = delete;

    // The whole response to one input line: "=id text" or "?id message", ending in a blank
    // line; "" for a line without a command (empty, blank or a comment). quit is set (and
    // only set) by the quit command.
    std::string command(const std::string& line, bool& quit);

    // genmove plays the exact solver's move from this many empty squares on (0: never; the
    // session starts with 0, the program with ENDGAME_FROM).
    void setsolvefrom(int empties) { solvefrom_ = empties; }
    int solvefrom() const { return solvefrom_; }
    // kelmo-solve's guard: the positions one command may visit in all, for every move together
    // (a thirtieth of it past 30 empty squares). ENDGAME_NODES unless set.
    void setsolvenodes(uint64_t nodes) { solvenodes_ = nodes; }
    uint64_t solvenodes() const { return solvenodes_; }

    // The search's own time per move in ms, for genmove and kelmo-analyze (kelmo-gtp
    // --seconds); 0: the search's playout count. The solver's step is not part of it. With a
    // clock too, genmove takes the smaller of the two.
    void setmovetime(int ms) { movetime_ = ms; }
    int movetime() const { return movetime_; }
    // Whether genmove plays on a clock (time_settings), and what colour has left on it: the
    // controller's word (time_left), less the time of each genmove since.
    bool timed() const { return timed_; }
    TimeLeft timeleft(int colour) const { return left_[colour == WHITE ? 1 : 0]; }

    // The position the commands play on and search.
    const SearchRoot& position() const { return position_; }
    // Sets the position (one the commands could not reach, such as a test's); undo then has
    // nothing to return to.
    void setposition(const Board& b, int k, int mv);

  private:
    struct Reply {
        bool ok;
        std::string text;
    };

    Reply dispatch(const std::string& name, const std::vector<std::string>& args, bool& quit);
    Reply play(int k, Pos pos);
    Reply genmove(int k);
    Reply analyze(int k);
    Reply loadbook(const std::string& path);
    Reply solve(int k);
    Reply timesettings(const std::vector<std::string>& args);
    Reply timeleftcommand(const std::vector<std::string>& args);
    // A search of the session's position for k with ms of time (0: the playout count).
    Pos searchfor(int k, int ms);

    void reset(); // the start position, nothing to undo; each side's clock full again

    Search& search_;
    SearchRoot position_{};
    std::vector<SearchRoot> history; // newest last: the position before each play or genmove
    std::string summary_;            // the summary line of the latest search
    int solvefrom_ = 0;
    uint64_t solvenodes_;
    int movetime_ = 0;
    bool timed_ = false;
    TimeLeft control_{}; // the time settings: what each side starts a game with
    TimeLeft left_[2]{}; // black's, white's
};
