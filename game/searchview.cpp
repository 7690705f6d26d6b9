#include "game/searchview.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdio>

#include "board/rules.h"
#include "endgame/solve.h"
#include "game/engine.h"
#include "report/draw.h"
#include "report/report.h"
#include "search/driver.h"

namespace {

const char* const SEPARATOR = "-------------------------";

// value x 100 is taken in single precision, as the tree stores it.
template <class Child> void listmove(const Child& c) {
    logprint("[%d,%d] %2.0f%c %d", c.pos % 9, c.pos / 9, static_cast<double>(c.value * 100.0f), '%',
             static_cast<int>(c.count));
}

const MCnode* treeroot() { return MCfind(MChash, MChashkey(board, turn)); }

} // namespace

void MCshowhash() {
    MCgametop();
    const MCnode* r = treeroot();
    logprint("%s", SEPARATOR);
    // A book answer leaves the previous search's tree, which seldom holds this position.
    if (!r) {
        logprint("Hash not found");
        return;
    }
    for (int i = 0; i < r->nchildren; ++i) listmove(r->children[i]);
}

void bookshow() {
    const bookrec* r = MCfind(bookhash, MChashkey(board, turn));
    logprint("%s", SEPARATOR);
    if (!r) {
        logprint("Hash not found");
        return;
    }
    // The loader keeps nchildren within 0..64.
    for (int i = 0; i < r->nchildren; ++i) listmove(r->child[i]);
}

void movenumbers(const MCnode& root, SquareNumbers share, SquareNumbers pct) {
    for (int p = 0; p < 100; ++p) share[p] = pct[p] = 0;
    int maxc = -1000;
    for (int i = 0; i < root.nchildren; ++i) {
        const MCchild& c = root.children[i];
        assert(c.pos >= 0 && c.pos < 100); // the numbers are indexed by it
        share[c.pos] = c.count;
        pct[c.pos] = static_cast<int>(c.value * 100.0f);
        if (c.count > maxc) maxc = c.count;
    }
    // A softmax of 2 (count / maxc - 1): the most visited move weighs 1.
    double w[100] = {};
    double sum = 0;
    for (Pos p = FIRSTSQ; p <= LASTSQ; ++p) {
        if (share[p] == 0) continue;
        const int diff = share[p] - maxc;
        // maxc 0: only proven moves (count PROVEN_COUNT) are left, each weighing exp(-inf) = 0.
        w[p] = maxc != 0 ? std::exp(2.0 * diff / maxc) : 0.0;
        sum += w[p];
    }
    for (Pos p = FIRSTSQ; p <= LASTSQ; ++p) {
        if (share[p] == 0) {
            pct[p] = 0;
            continue;
        }
        share[p] = sum > 0 ? static_cast<int>(w[p] * 1000 / sum) : 0;
    }
}

void MCnextmove() {
    MCgametop();
    const MCnode* r = treeroot();
    if (!r) {
        logprint("Hash not found");
        return;
    }
    int share[100], pct[100];
    movenumbers(*r, share, pct);
    boardNumbers2(share, pct);
}

void MCrepeat(const std::function<bool(int)>& going) {
    int tally[100] = {};
    for (int n = 0; n < 100; ++n) {
        if (n > 0 && going && !going(n)) return;
        MCgametop();
        const MCnode* r = treeroot();
        if (!r) {
            logprint("Hash not found");
            return;
        }
        if (r->nchildren == 0) continue;
        // The first strictly largest positive count; the first move when none is positive.
        int best = -1, bestcount = 0;
        for (int i = 0; i < r->nchildren; ++i)
            if (r->children[i].count > bestcount) {
                bestcount = r->children[i].count;
                best = i;
            }
        ++tally[r->children[best < 0 ? 0 : best].pos];
    }
    if (going && !going(100)) return;
    boardNumbers1(tally);
}

void hintpercents(const MCnode& root, int k, SquareNumbers pct) {
    for (int p = 0; p < 100; ++p) pct[p] = NOPERCENT;
    for (int i = 0; i < root.nchildren; ++i) {
        const MCchild& c = root.children[i];
        assert(c.pos >= 0 && c.pos < 100); // the numbers are indexed by it
        double v = c.value;
        if (c.count < 0)
            v = c.value > 0 ? 1.0 : 0.0;
        else if (c.count == 0 && c.evaluated == EVALUATED)
            v = k == BLACK ? c.nnvalue : 1.0 - c.nnvalue;
        pct[c.pos] = static_cast<int>(std::lround(std::clamp(v, 0.0, 1.0) * 100));
    }
}

bool exactmargins(const Board& b, int k, uint64_t maxnodes, SquareNumbers margins) {
    std::fill(margins, margins + 100, NOMARGIN);
    uint64_t used = 0;
    for (Pos p = FIRSTSQ; p <= LASTSQ; ++p) {
        if (!canput(b, k, p)) continue;
        // 0 asks the solver for no budget at all: a spent budget is no budget left.
        if (maxnodes != 0 && used >= maxnodes) return false;
        Board after = b;
        putstone(after, k, p);
        // The solver passes for a side without a move and scores an ended game itself.
        const EndResult r =
            endsolve(after, macroinv(k), -64, 64, maxnodes == 0 ? 0 : maxnodes - used);
        if (!r.complete) return false;
        used += r.nodes;
        margins[p] = -r.score;
    }
    return true;
}

std::string MChint() {
    const int k = turn;
    const Board b = board;
    const char* side = k == BLACK ? "黒" : "白";
    char legend[200];
    if (!hasmove(b, k)) {
        redraw(b, 0);
        std::snprintf(legend, sizeof legend, "ヒント: %sに打てる手はありません", side);
    } else if (int margins[100];
               emptycount(b) <= ENDGAME_FROM && exactmargins(b, k, ENDGAME_NODES, margins)) {
        redrawmargins(b, CellNumbers(margins, 100));
        std::snprintf(legend, sizeof legend,
                      "ヒント: 数字は%sがそこに打ったときの最終石差 (確定、空きマスは勝者に)",
                      side);
    } else {
        MCsearch(SearchRoot{b, k, moveno}, false);
        int pct[100];
        const MCnode* r = treeroot(); // a root without children draws nothing
        if (r && r->nchildren > 0)
            hintpercents(*r, k, pct);
        else
            std::fill(pct, pct + 100, NOPERCENT);
        redrawpercents(b, CellNumbers(pct, 100));
        std::snprintf(legend, sizeof legend, "ヒント: 数字は%sがそこに打ったときの勝率 (%%)", side);
    }
    statusprint("%s", legend);
    return legend;
}

void boardNumbers2(const SquareNumbers upper, const SquareNumbers lower) {
    redraw(board, CellNumbers(upper, 100), CellNumbers(lower, 100));
}

void boardNumbers1(const SquareNumbers numbers) { redraw(board, CellNumbers(numbers, 100)); }
