#include "search/searchview.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "search/driver.h"
#include "ui/draw.h"
#include "ui/report.h"

namespace {

const char* const SEPARATOR = "-------------------------";

// value x 100 is taken in single precision, as the tree stores it.
template <class Child> void listmove(const Child& c) {
    logprint("[%d,%d] %2.0f%c %d", c.pos % 9, c.pos / 9, static_cast<double>(c.value * 100.0f), '%',
             static_cast<int>(c.count));
}

const MCnode* treeroot() { return MCfind(MChash, MChashkey(board, turn)); }

// Text and background colours for a square by its content.
struct Colours {
    uint32_t fg, bg;
};
Colours squarecolours(int cell) {
    switch (cell & 7) {
    case BLACK:
        return {WHITECOLOUR, BLACKCOLOUR};
    case WHITE:
        return {BLACKCOLOUR, WHITECOLOUR};
    default:
        return {BLACKCOLOUR, BOARDCOLOUR};
    }
}

// Draws n on square (row, col) at height y, shifted by its width so that 1 to 4 characters
// sit roughly centred: below 10 (negatives too) 3 px right, 100 and above 3 px left.
void drawnumber(BoardCanvas& c, int row, int col, int n, int y) {
    int x = 194 + 40 * (col - 1);
    if (n < 10)
        x += 3;
    else if (n >= 100)
        x -= 3;
    const Colours k = squarecolours(board[posof(row, col)]);
    c.drawtext(x, y, std::to_string(n), k.fg, k.bg);
}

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
        // maxc 0: only proven moves (count -100) are left, each weighing exp(-inf) = 0.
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

void MCrepeat() {
    int tally[100] = {};
    for (int n = 0; n < 100; ++n) {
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
    boardNumbers1(tally);
}

void boardNumbers2(const SquareNumbers upper, const SquareNumbers lower) {
    redraw(board, 0, [&](BoardCanvas& c) {
        for (int row = 1; row <= 8; ++row)
            for (int col = 1; col <= 8; ++col) {
                const Pos p = posof(row, col);
                if (upper[p] != 0) drawnumber(c, row, col, upper[p], 88 + 40 * (row - 1));
                if (lower[p] != 0) drawnumber(c, row, col, lower[p], 100 + 40 * (row - 1));
            }
    });
}

void boardNumbers1(const SquareNumbers numbers) {
    redraw(board, 0, [&](BoardCanvas& c) {
        for (int row = 1; row <= 8; ++row)
            for (int col = 1; col <= 8; ++col) {
                const Pos p = posof(row, col);
                if (numbers[p] != 0) drawnumber(c, row, col, numbers[p], 94 + 40 * (row - 1));
            }
    });
}
