#include "tools/gamerecords.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <iterator>
#include <string_view>
#include <vector>

#include "board/rules.h"
#include "endgame/solve.h"
#include "nn/input.h"
#include "tools/gamereplay.h"

namespace {

constexpr size_t RECORD_BYTES = 12 + NNPLANES * 64;

void append(std::string& out, const Board& b, int k, int32_t h0, int32_t h1, int32_t h2) {
    char rec[RECORD_BYTES];
    const int32_t head[3] = {h0, h1, h2};
    std::memcpy(rec, head, sizeof head); // little-endian: the records' byte order is the machine's
    NNinput(b, k, reinterpret_cast<uint8_t*>(rec + 12));
    out.append(rec, sizeof rec);
}

// A policy record: the square (0..63) of the move played.
void appendpolicy(std::string& out, const Board& b, int k, int square) {
    assert(square >= 0 && square < 64);
    append(out, b, k, square, 0, 0);
}

// A value record: the result from the side to move (1, 0, -1), its final disc difference and
// whether the solver gave them.
void appendvalue(std::string& out, const Board& b, int k, int result, int discs, int exact) {
    assert(result >= -1 && result <= 1);
    assert(discs >= -64 && discs <= 64);
    assert(exact == 0 || exact == 1);
    append(out, b, k, result, discs, exact);
}

int sign(int x) { return (x > 0) - (x < 0); }

// A move's visit counts as they go into its record.
struct Visits {
    bool drawn = false; // drawn in proportion to the counts, not the search's choice
    int count[64] = {}; // by Sq, the proven rule applied
    int32_t sum = 0;
};

// The words of a note, split at spaces and tabs.
std::vector<std::string_view> words(std::string_view s) {
    std::vector<std::string_view> out;
    size_t at = 0;
    while ((at = s.find_first_not_of(" \t", at)) != std::string_view::npos) {
        const size_t end = std::min(s.find_first_of(" \t", at), s.size());
        out.push_back(s.substr(at, end - at));
        at = end;
    }
    return out;
}

// The value of a run of digits, at most hi; -1 when s is anything else (empty, other
// characters, or above hi).
long digits(std::string_view s, long hi) {
    if (s.empty()) return -1;
    long v = 0;
    for (const char c : s) {
        if (c < '0' || c > '9') return -1;
        v = 10 * v + (c - '0');
        if (v > hi) return -1;
    }
    return v;
}

// Reads the visit counts of a move line's note, the move p made at b by k. found tells
// whether the note has counts at all (other notes are no business of the records); false,
// with why, when it has them and they are malformed.
bool readvisits(const std::string& note, const Board& b, int k, Pos p, bool& found, Visits& v,
                std::string& why) {
    const std::vector<std::string_view> w = words(note);
    size_t first = 0;
    if (!w.empty() && w[0] == "visits")
        first = 1;
    else if (w.size() >= 2 && w[0] == "drawn" && w[1] == "visits")
        first = 2;
    found = first > 0;
    if (!found) return true;
    v = Visits{};
    v.drawn = first == 2;
    if (p == 0) {
        why = "a pass has visit counts";
        return false;
    }
    if (w.size() - first > 64) {
        why = "more than 64 visit counts";
        return false;
    }
    bool listed[64] = {};
    int firstwon = -1; // the win that takes the count: the move played if won, else the first
    long open = 0;     // the sum of the counts of the moves not proven
    for (size_t i = first; i < w.size(); ++i) {
        const std::string_view e = w[i];
        const size_t colon = e.find(':');
        const std::string_view named = e.substr(0, colon);
        if (colon == std::string_view::npos || named.empty() ||
            named.find_first_not_of("0123456789") != std::string_view::npos) {
            why = "the visit count '" + std::string(e) + "' is not square:count";
            return false;
        }
        const long square = digits(named, LASTSQ); // -1 beyond the board
        const Pos q = static_cast<Pos>(square);
        if (square < 0 || !isplaying(q) || !canput(b, k, q)) {
            why = "the square " + std::string(named) + " of the visit counts is not a legal move";
            return false;
        }
        const int sq = sqof(q);
        if (listed[sq]) {
            why = "the square " + std::string(named) + " has two visit counts";
            return false;
        }
        listed[sq] = true;
        const std::string_view c = e.substr(colon + 1);
        if (c == "w") {
            if (firstwon < 0 || q == p) firstwon = sq;
        } else if (c != "l") {
            if (c.empty() || c.find_first_not_of("0123456789") != std::string_view::npos) {
                why = "the visit count '" + std::string(c) + "' of square " + std::string(named) +
                      " is not a number, w or l";
                return false;
            }
            const long n = digits(c, VISITS_MAXCOUNT);
            if (n < 0) {
                why = "the visit count " + std::string(c) + " of square " + std::string(named) +
                      " is above " + std::to_string(VISITS_MAXCOUNT);
                return false;
            }
            v.count[sq] = static_cast<int>(n);
            open += n;
        }
    }
    for (Pos q = FIRSTSQ; q <= LASTSQ; ++q)
        if (isplaying(q) && canput(b, k, q) && !listed[sqof(q)]) {
            why = "the legal move " + std::to_string(q) + " has no visit count";
            return false;
        }
    if (firstwon >= 0) { // the win is the search's answer: every playout belongs to it
        const long all = std::max(open, 1L);
        if (all > VISITS_MAXCOUNT) {
            why = "the proven win's visit count " + std::to_string(all) + " is above " +
                  std::to_string(VISITS_MAXCOUNT);
            return false;
        }
        std::fill(std::begin(v.count), std::end(v.count), 0);
        v.count[firstwon] = static_cast<int>(all);
        open = all;
    }
    v.sum = static_cast<int32_t>(open);
    return true;
}

// A visit record: the square (0..63) of the move played and the counts of v.
void appendvisits(std::string& out, const Board& b, int k, int square, const Visits& v) {
    assert(square >= 0 && square < 64);
    assert(v.sum > 0 && v.count[square] > 0);
    char rec[12 + VISITS_PLANES * 64] = {};
    const int32_t head[3] = {square, v.sum, v.drawn ? 1 : 0};
    std::memcpy(rec, head, sizeof head);
    uint8_t* planes = reinterpret_cast<uint8_t*>(rec + 12);
    NNinput(b, k, planes);
    for (int sq = 0; sq < 64; ++sq) {
        assert(v.count[sq] >= 0 && v.count[sq] <= VISITS_MAXCOUNT);
        planes[NNPLANES * 64 + sq] = static_cast<uint8_t>(v.count[sq] & 255);
        planes[(NNPLANES + 1) * 64 + sq] = static_cast<uint8_t>(v.count[sq] >> 8);
    }
    out.append(rec, sizeof rec);
}

} // namespace

bool gamerecords(const KifGame& g, int exactfrom, uint64_t maxnodes, std::string& policy,
                 std::string& value, std::string* visits, GameRecordCounts& counts,
                 std::string& what) {
    // First replay the game: every position, its side to move, the move made there and its
    // visit counts.
    struct Step {
        Board b;
        int k;
        Pos move; // 0: a pass
        bool random;
        int visits = -1; // index in counted, -1 none
    };
    std::vector<Visits> counted;
    std::vector<Step> steps;
    GameReplay r;
    auto refuse = [&](const std::string& why) {
        what = why;
        ++counts.refused;
        return false;
    };
    for (int i = 0; i < g.nmoves; ++i) {
        const Pos p = g.moves[i];
        if (gameover(r.board()))
            return refuse("move " + std::to_string(i + 1) + " after the end of the game");
        const Board before = r.board();
        const int mover = r.turn();
        if (!r.play(p))
            return refuse("move " + std::to_string(i + 1) + " (" + std::to_string(p) +
                          ") is illegal");
        if (r.passedfirst()) steps.push_back({before, mover, 0, false}); // left out of the record
        steps.push_back({before, r.passedfirst() ? macroinv(mover) : mover, p, i < g.opening});
        bool found = false;
        Visits v;
        std::string why;
        if (!readvisits(g.notes[i], before, steps.back().k, p, found, v, why))
            return refuse("move " + std::to_string(i + 1) + " (" + std::to_string(p) + "): " + why);
        if (found) {
            steps.back().visits = static_cast<int>(counted.size());
            counted.push_back(v);
        }
    }
    // The labels come from the result: one the record lacks or that no game can end with would
    // label every position wrongly.
    if (!g.hasresult) return refuse("no result line");
    if (g.result < -64 || g.result > 64)
        return refuse("the result R" + std::to_string(g.result) +
                      " is beyond the board's 64 squares");
    int result = g.result; // black's final disc difference
    if (gameover(r.board())) {
        const int final = finalresult(r.board());
        if (sign(final) != sign(g.result))
            return refuse("the result R" + std::to_string(g.result) +
                          " is not the final position's (" + std::to_string(final) + ")");
        result = final;
    }
    for (const Step& s : steps) {
        if (s.move != 0 && !s.random) {
            appendpolicy(policy, s.b, s.k, sqof(s.move));
            ++counts.policy;
        }
        if (visits && s.visits >= 0) {
            const Visits& v = counted[static_cast<size_t>(s.visits)];
            if (v.sum == 0 || v.count[sqof(s.move)] == 0) {
                ++counts.visitsleft;
            } else {
                appendvisits(*visits, s.b, s.k, sqof(s.move), v);
                ++counts.visits;
            }
        }
        int score = s.k == BLACK ? result : -result, exact = 0;
        if (exactfrom > 0 && emptycount(s.b) <= exactfrom) {
            const EndResult solved = endsolve(s.b, s.k, -64, 64, maxnodes);
            if (solved.complete) {
                score = solved.score;
                exact = 1;
                ++counts.exact;
            } else {
                ++counts.unsolved;
            }
        }
        appendvalue(value, s.b, s.k, sign(score), score, exact);
        ++counts.value;
    }
    ++counts.games;
    return true;
}
