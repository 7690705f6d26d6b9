#include "tools/gamerecords.h"

#include <cstring>
#include <vector>

#include "board/rules.h"
#include "endgame/solve.h"
#include "nn/input.h"

namespace {

constexpr size_t RECORD_BYTES = 12 + NNPLANES * 64;

void append(std::string& out, const Board& b, int k, int32_t h0, int32_t h1, int32_t h2) {
    char rec[RECORD_BYTES];
    const int32_t head[3] = {h0, h1, h2};
    std::memcpy(rec, head, sizeof head); // little-endian: the records' byte order is the machine's
    NNinput(b, k, reinterpret_cast<uint8_t*>(rec + 12));
    out.append(rec, sizeof rec);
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
    Board b;
    startposition(b);
    int k = BLACK;
    for (int i = 0; i < g.nmoves; ++i) {
        const Pos p = g.moves[i];
        if (gameover(b)) {
            what = "move " + std::to_string(i + 1) + " after the end of the game";
            ++counts.refused;
            return false;
        }
        if (p != 0 && !canput(b, k, p) && !hasmove(b, k) && canput(b, macroinv(k), p)) {
            steps.push_back({b, k, 0, false}); // the pass the record left out
            k = macroinv(k);
        }
        if (p == 0 ? hasmove(b, k) : !isplaying(p) || !canput(b, k, p)) {
            what = "move " + std::to_string(i + 1) + " (" + std::to_string(p) + ") is illegal";
            ++counts.refused;
            return false;
        }
        steps.push_back({b, k, p, i < g.opening});
        if (p != 0) putstone(b, k, p);
        k = macroinv(k);
    }
    int result = g.result; // black's final disc difference
    if (gameover(b)) {
        const int d = discdiff(b), e = emptycount(b);
        const int final = d > 0 ? d + e : d < 0 ? d - e : 0;
        if (sign(final) != sign(g.result)) {
            what = "the result R" + std::to_string(g.result) + " is not the final position's (" +
                   std::to_string(final) + ")";
            ++counts.refused;
            return false;
        }
        result = final;
    }
    for (const Step& s : steps) {
        if (s.move != 0 && !s.random) {
            append(policy, s.b, s.k, sqof(s.move), 0, 0);
            ++counts.policy;
        }
        int score = s.k == BLACK ? result : -result, exact = 0;
        if (exactfrom > 0 && emptycount(s.b) <= exactfrom) {
            const EndResult r = endsolve(s.b, s.k, -64, 64, maxnodes);
            if (r.complete) {
                score = r.score;
                exact = 1;
                ++counts.exact;
            } else {
                ++counts.unsolved;
            }
        }
        append(value, s.b, s.k, sign(score), score, exact);
        ++counts.value;
    }
    ++counts.games;
    return true;
}
