#include "tools/gamerecords.h"

#include <cassert>
#include <cstring>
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

} // namespace

bool gamerecords(const KifGame& g, int exactfrom, uint64_t maxnodes, std::string& policy,
                 std::string& value, GameRecordCounts& counts, std::string& what) {
    // First replay the game: every position, its side to move and the move made there.
    struct Step {
        Board b;
        int k;
        Pos move; // 0: a pass
        bool random;
    };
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
