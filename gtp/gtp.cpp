#include "gtp/gtp.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>

#include "board/rules.h"
#include "endgame/solve.h"
#include "game/summary.h"
#include "nn/policy.h"
#include "nn/value.h"
#include "platform/tick.h"
#include "search/hashfile.h"

namespace {

// Every command, in the order list_commands gives them.
const char* const commands[] = {
    "protocol_version",
    "name",
    "version",
    "known_command",
    "list_commands",
    "boardsize",
    "clear_board",
    "komi",
    "play",
    "genmove",
    "undo",
    "showboard",
    "final_score",
    "quit",
    "kelmo-policy",
    "kelmo-value",
    "kelmo-analyze",
    "kelmo-loadbook",
    "kelmo-solve",
    "kelmo-solve-from",
    "time_settings",
    "time_left",
};

const char* const SYNTAX = "syntax error";
// Past this many empty squares kelmo-solve only tries a small budget.
constexpr int SOLVE_MAX = 30;
const char* const ILLEGAL = "illegal move";

std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

bool alldigits(const std::string& s) {
    if (s.empty()) return false;
    for (char c : s)
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    return true;
}

// The longest time a command may give, in seconds (about eleven days: the milliseconds fit an
// int).
constexpr double MOST_SECONDS = 1e6;

// A time in seconds as GTP gives it ("300", "2.5"; no sign, no exponent) in milliseconds;
// false for anything else or more than MOST_SECONDS.
bool secondsof(const std::string& s, int& ms) {
    const size_t dot = s.find('.');
    const std::string whole = s.substr(0, dot);
    const std::string part = dot == std::string::npos ? "" : s.substr(dot + 1);
    if (whole.empty() && part.empty()) return false;
    if ((!whole.empty() && !alldigits(whole)) || (!part.empty() && !alldigits(part)) ||
        whole.size() > 7)
        return false;
    const double x = std::strtod(s.c_str(), nullptr);
    if (x > MOST_SECONDS) return false;
    ms = static_cast<int>(x * 1000.0);
    return true;
}

// A count of moves as GTP gives it (a whole number, at most a million).
bool stonesof(const std::string& s, int& n) {
    if (!alldigits(s) || s.size() > 7) return false;
    n = std::atoi(s.c_str());
    return n <= 1000000;
}

// The line as words: control characters dropped, tabs as spaces, nothing from '#' on.
std::vector<std::string> words(const std::string& line) {
    std::vector<std::string> out;
    std::string w;
    for (char c : line) {
        if (c == '#') break;
        if (c == '\t') c = ' ';
        if (static_cast<unsigned char>(c) < 32 || c == 127) continue;
        if (c == ' ') {
            if (!w.empty()) out.push_back(w);
            w.clear();
        } else {
            w += c;
        }
    }
    if (!w.empty()) out.push_back(w);
    return out;
}

// BLACK or WHITE for a colour word, 0 for anything else.
int colourof(const std::string& s) {
    const std::string t = lower(s);
    if (t == "b" || t == "black") return BLACK;
    if (t == "w" || t == "white") return WHITE;
    return 0;
}

constexpr Pos NOVERTEX = -1; // text that is no vertex at all
constexpr Pos OFFBOARD = -2; // a letter and a row number outside the 8x8 board

// The playing square of a vertex (column letter, row number, either case), 0 for "pass".
Pos vertexof(const std::string& s) {
    const std::string t = lower(s);
    if (t == "pass") return 0;
    if (t.size() < 2 || t.size() > 3 || !std::isalpha(static_cast<unsigned char>(t[0])) ||
        !alldigits(t.substr(1)))
        return NOVERTEX;
    const int col = t[0] - 'a' + 1;
    const int row = std::atoi(t.c_str() + 1);
    if (col < 1 || col > 8 || row < 1 || row > 8) return OFFBOARD;
    return posof(row, col);
}

// Lower case vertex of a playing square; "pass" for anything else.
std::string vertexname(Pos p) {
    if (!isplaying(p)) return "pass";
    return squarename(p);
}

std::string number(double x) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.9g", x);
    return buf;
}

std::string colourname(int k) { return k == WHITE ? "White" : "Black"; }

std::string diagram(const SearchRoot& at) {
    std::string s = "\n  A B C D E F G H";
    for (int row = 1; row <= 8; ++row) {
        s += '\n';
        s += static_cast<char>('0' + row);
        for (int col = 1; col <= 8; ++col) {
            const int c = at.board[posof(row, col)];
            s += c == BLACK ? " X" : c == WHITE ? " O" : " .";
        }
    }
    s += '\n';
    s += colourname(at.turn);
    s += " to move, move ";
    s += std::to_string(at.moveno);
    return s;
}

std::string score(const Board& b) {
    const int d = discdiff(b);
    if (d > 0) return "B+" + std::to_string(d);
    if (d < 0) return "W+" + std::to_string(-d);
    return "0";
}

} // namespace

GtpSession::GtpSession(Search& search) : search_(search), solvenodes_(ENDGAME_NODES) {
    reset();
    search_.setreporter({nullptr, [this](const SearchSummary& s) { summary_ = MCsummaryline(s); }});
}

GtpSession::~GtpSession() { search_.setreporter({}); }

void GtpSession::reset() {
    startposition(position_.board);
    position_.turn = BLACK;
    position_.moveno = 1;
    history.clear();
    left_[0] = left_[1] = control_;
}

void GtpSession::setposition(const Board& b, int k, int mv) {
    position_ = SearchRoot{b, k, mv};
    history.clear();
}

std::string GtpSession::command(const std::string& line, bool& quit) {
    std::vector<std::string> w = words(line);
    if (w.empty()) return "";
    std::string id;
    if (alldigits(w[0])) {
        id = w[0];
        w.erase(w.begin());
    }
    Reply r{false, "unknown command"};
    if (!w.empty())
        r = dispatch(lower(w[0]), std::vector<std::string>(w.begin() + 1, w.end()), quit);
    while (!r.text.empty() && r.text.back() == '\n') r.text.pop_back();
    return (r.ok ? "=" : "?") + id + " " + r.text + "\n\n";
}

GtpSession::Reply GtpSession::dispatch(const std::string& name,
                                       const std::vector<std::string>& args, bool& quit) {
    const size_t n = args.size();
    auto needs = [&](size_t count) { return n == count; };
    const Reply syntax{false, SYNTAX};

    if (name == "protocol_version") return needs(0) ? Reply{true, "2"} : syntax;
    if (name == "name") return needs(0) ? Reply{true, "Kelmo"} : syntax;
    if (name == "version") return needs(0) ? Reply{true, "0.1"} : syntax;
    if (name == "known_command") {
        if (!needs(1)) return syntax;
        for (const char* c : commands)
            if (lower(args[0]) == c) return {true, "true"};
        return {true, "false"};
    }
    if (name == "list_commands") {
        if (!needs(0)) return syntax;
        std::string s;
        for (const char* c : commands) s += std::string(c) + "\n";
        return {true, s};
    }
    if (name == "boardsize") {
        if (!needs(1) || !alldigits(args[0])) return syntax;
        if (args[0].size() > 3 || std::atoi(args[0].c_str()) != 8)
            return {false, "unacceptable size"};
        reset();
        return {true, ""};
    }
    if (name == "clear_board") {
        if (!needs(0)) return syntax;
        reset();
        return {true, ""};
    }
    if (name == "komi") {
        if (!needs(1)) return syntax;
        char* end = nullptr;
        std::strtod(args[0].c_str(), &end);
        return *end == '\0' ? Reply{true, ""} : syntax;
    }
    if (name == "play") {
        if (!needs(2)) return syntax;
        const int k = colourof(args[0]);
        const Pos p = vertexof(args[1]);
        if (k == 0 || p == NOVERTEX) return syntax;
        if (p == OFFBOARD) return {false, ILLEGAL};
        return play(k, p);
    }
    if (name == "undo") {
        if (!needs(0)) return syntax;
        if (history.empty()) return {false, "cannot undo"};
        position_ = history.back();
        history.pop_back();
        return {true, ""};
    }
    if (name == "showboard") return needs(0) ? Reply{true, diagram(position_)} : syntax;
    if (name == "final_score") return needs(0) ? Reply{true, score(position_.board)} : syntax;
    if (name == "kelmo-loadbook") return needs(1) ? loadbook(args[0]) : syntax;
    if (name == "kelmo-solve-from") {
        if (!needs(1) || !alldigits(args[0]) || args[0].size() > 2) return syntax;
        const int e = std::atoi(args[0].c_str());
        if (e > 60) return syntax;
        solvefrom_ = e;
        return {true, ""};
    }
    if (name == "time_settings") return timesettings(args);
    if (name == "time_left") return timeleftcommand(args);
    if (name == "quit") {
        if (!needs(0)) return syntax;
        quit = true;
        return {true, ""};
    }

    // The commands that take one colour.
    const bool oneColour = name == "genmove" || name == "kelmo-policy" || name == "kelmo-value" ||
                           name == "kelmo-analyze" || name == "kelmo-solve";
    if (!oneColour) return {false, "unknown command"};
    const int k = needs(1) ? colourof(args[0]) : 0;
    if (k == 0) return syntax;
    if (name == "genmove") return genmove(k);
    if (name == "kelmo-analyze") return analyze(k);
    if (name == "kelmo-solve") return solve(k);
    if (name == "kelmo-value") return {true, number(NNvalue(position_.board, k))};
    int pos[64];
    float prob[64];
    NNpolicy(position_.board, k, pos, prob);
    std::string s;
    for (int i = 0; i < 64; ++i) s += vertexname(pos[i]) + " " + number(prob[i]) + "\n";
    return {true, s};
}

GtpSession::Reply GtpSession::play(int k, Pos pos) {
    SearchRoot& at = position_;
    if (pos == 0 ? hasmove(at.board, k) : !canput(at.board, k, pos)) return {false, ILLEGAL};
    history.push_back(at);
    if (pos != 0) {
        putstone(at.board, k, pos);
        ++at.moveno;
    }
    at.turn = macroinv(k);
    return {true, ""};
}

Pos GtpSession::searchfor(int k, int ms) {
    search_.timesetting_ms = ms;
    const Pos m = search_.search(SearchRoot{position_.board, k, position_.moveno});
    search_.timesetting_ms = 0;
    return m;
}

GtpSession::Reply GtpSession::genmove(int k) {
    const uint32_t t0 = tickcount();
    TimeLeft& left = left_[k == WHITE ? 1 : 0];
    // The clock counts every genmove, a pass too: in overtime it is one of the period's moves.
    auto charge = [&] {
        if (timed_) left = aftermove(left, static_cast<int>(tickcount() - t0), control_);
    };
    const Board& b = position_.board;
    if (!hasmove(b, k)) {
        play(k, 0);
        charge();
        return {true, "pass"};
    }
    // On the clock the solver and the search share one move's time; the solver is left out
    // when that is too short for it.
    const int budget = timed_ ? movebudget(left, emptycount(b)) : 0;
    const uint64_t nodes =
        timed_ ? std::min(ENDGAME_NODES, solvernodes(budget / 2)) : ENDGAME_NODES;
    Pos m = nodes > 0 ? exactmove(b, k, solvefrom_, nodes) : 0;
    if (m == 0) {
        int ms = movetime_;
        if (timed_) {
            const int rest = std::max(MIN_MOVE_MS, budget - static_cast<int>(tickcount() - t0));
            ms = ms > 0 ? std::min(ms, rest) : rest;
        }
        m = searchfor(k, ms);
    }
    // The engine's answer is played only if it is a legal square for k here.
    if (!isplaying(m) || !canput(b, k, m)) return {false, "engine move not legal"};
    play(k, m);
    charge();
    return {true, vertexname(m)};
}

GtpSession::Reply GtpSession::timesettings(const std::vector<std::string>& args) {
    TimeLeft c;
    if (args.size() != 3 || !secondsof(args[0], c.mainms) || !secondsof(args[1], c.periodms) ||
        !stonesof(args[2], c.periodmoves))
        return {false, SYNTAX};
    // No limit: all zero, or a period for no moves (the protocol's own way to say so).
    timed_ = !(c.mainms == 0 && c.periodms == 0 && c.periodmoves == 0) &&
             !(c.periodms > 0 && c.periodmoves == 0);
    control_ = timed_ ? c : TimeLeft{};
    left_[0] = left_[1] = control_;
    if (timed_) solverready(); // before the clock runs
    return {true, ""};
}

GtpSession::Reply GtpSession::timeleftcommand(const std::vector<std::string>& args) {
    int ms = 0, stones = 0;
    const int k = args.size() == 3 ? colourof(args[0]) : 0;
    if (k == 0 || !secondsof(args[1], ms) || !stonesof(args[2], stones)) return {false, SYNTAX};
    if (!timed_) return {true, ""}; // no time settings: the playout count rules
    TimeLeft& left = left_[k == WHITE ? 1 : 0];
    if (stones == 0) // main time
        left = TimeLeft{ms, control_.periodms, control_.periodmoves};
    else // overtime: the time and the moves of the current period
        left = TimeLeft{0, ms, stones};
    return {true, ""};
}

GtpSession::Reply GtpSession::loadbook(const std::string& path) {
    // The window's loader, while no search runs: it replaces the key tables every search uses.
    bool ok = false;
    std::string message;
    if (!search_.exclusive([&] { ok = hashload(search_.tree, path, &message); }))
        return {false, "a search is running"};
    // The loader's own line, without its marks: "=== success", "*** file open error", ...
    const size_t from = message.find_first_not_of("=* ");
    message = from == std::string::npos ? "" : message.substr(from);
    while (!message.empty() && (message.back() == '=' || message.back() == ' ')) message.pop_back();
    const std::string kept = std::to_string(search_.tree.booksize()) + " positions in the book";
    return {ok, ok ? kept : message + "; " + kept};
}

GtpSession::Reply GtpSession::analyze(int k) {
    summary_.clear();
    const Pos m = searchfor(k, movetime_);
    // A search leaves its root as the first node of the table; after a book move the table
    // still holds the previous search, which says nothing about this answer.
    const MCnode* root = search_.tree.find(position_.board, k);
    const std::vector<MCnode*>& nodes = search_.tree.nodes();
    if (!root || nodes.empty() || nodes.front() != root)
        return {true, "book move " + vertexname(m)};
    std::string s;
    for (int i = 0; i < root->nchildren; ++i) {
        const MCchild& c = root->children[i];
        s += vertexname(c.pos) + " " + std::to_string(c.count) + " " + number(c.value) + " " +
             number(root->prior[c.pos]) + "\n";
    }
    return {true, s + summary_};
}

GtpSession::Reply GtpSession::solve(int k) {
    const Board& b = position_.board;
    if (gameover(b)) return {false, "game over"};
    if (!hasmove(b, k)) return {false, "no legal move"};
    // One budget for the whole command, the moves solved in turn each taking what the ones
    // before left: a position too large to solve is refused after one budget's work, not one
    // per move. Beyond SOLVE_MAX empty squares only a game that ends soon can be solved: a
    // smaller budget says so quickly.
    const uint64_t budget = emptycount(b) > SOLVE_MAX ? solvenodes_ / 30 : solvenodes_;
    const Reply toolarge{false, "too many empty squares to solve"};
    uint64_t spent = 0;
    // Every legal move's exact final disc difference for k, best first; ties in square order.
    std::vector<std::pair<int, Pos>> scores;
    for (Pos p = FIRSTSQ; p <= LASTSQ; ++p) {
        if (!canput(b, k, p)) continue;
        // Nothing left is past the guard (and a budget of 0 would be none).
        if (spent >= budget) return toolarge;
        Board after = b;
        putstone(after, k, p);
        const EndResult r = endsolve(after, macroinv(k), -64, 64, budget - spent);
        spent += r.nodes;
        if (!r.complete) return toolarge;
        scores.push_back({-r.score, p});
    }
    std::stable_sort(scores.begin(), scores.end(),
                     [](const auto& x, const auto& y) { return x.first > y.first; });
    std::string s;
    for (const auto& [score, p] : scores) {
        char buf[8];
        std::snprintf(buf, sizeof buf, "%+d", score);
        s += vertexname(p) + " " + buf + "\n";
    }
    return {true, s};
}
