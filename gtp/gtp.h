#pragma once
// The Go Text Protocol (version 2) for Reversi on the shared position: board, turn and moveno
// are the engine state; a session adds only the positions that undo returns to.
#include <string>
#include <vector>

#include "board/board.h"

// One session at a time: it takes the search's summaries for as long as it lives.
class GtpSession {
  public:
    GtpSession();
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

  private:
    struct Saved {
        Board board;
        int turn;
        int moveno;
    };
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

    std::vector<Saved> history; // newest last: the position before each play or genmove
    std::string summary_;       // the summary line of the latest search
    int solvefrom_ = 0;
};
