/*
 * Plays whole games of the search against itself and turns them into record text. For each ply
 * selfplaygame tries a forced pass, the random opening, the solver and then the search, in that
 * order; a searched move is noted with its visit counts and, early in the game, may be replaced by
 * one drawn from them. Only a game played to its end is marked complete, and selfplaykif accepts
 * no other.
 */
#include "tools/selfplay.h"

#include <cassert>

#include "board/rules.h"
#include "search/tree.h"
#include "tools/gamereplay.h"
#include "tools/games.h"

namespace {

// A negative count marks a child whose outcome is settled, and value must then be above 0 for it
// to be a win.
bool provenwin(const MCchild& c) { return c.count < 0 && c.value > 0; }

} // namespace

std::string visitsnote(const MCnode& root, const Board& b, int k) {
    assert(root.nchildren >= 0 && root.nchildren <= 64);
    std::string s;
    bool listed[100] = {};
    for (int i = 0; i < root.nchildren; ++i) {
        const MCchild& c = root.children[i];
        assert(isplaying(c.pos) && canput(b, k, c.pos));
        listed[c.pos] = true;
        s += ' ' + std::to_string(c.pos) + ':' +
             (c.count >= 0   ? std::to_string(c.count)
              : provenwin(c) ? "w"
                             : "l");
    }
    for (Pos p = FIRSTSQ; p <= LASTSQ; ++p)
        if (isplaying(p) && !listed[p] && canput(b, k, p)) s += ' ' + std::to_string(p) + ":0";
    return s;
}

Pos drawbyvisits(const MCnode& root, std::mt19937_64& rng) {
    int64_t sum = 0;
    for (int i = 0; i < root.nchildren; ++i) {
        const MCchild& c = root.children[i];
        if (provenwin(c)) return c.pos;
        if (c.count > 0) sum += c.count;
    }
    // With no open visits there is nothing to draw from, and the remainder below would divide by
    // zero. The caller then keeps the search's own move.
    if (sum == 0) return 0;
    // With counts 5, 3 and 2 the sum is 10; x = 6 passes the first child (run 5) and takes the
    // second (run 8), which owns the values 5 to 7.
    const int64_t x = static_cast<int64_t>(rng() % static_cast<uint64_t>(sum));
    int64_t run = 0;
    for (int i = 0; i < root.nchildren; ++i) {
        const MCchild& c = root.children[i];
        // A child without open visits leaves run as it was, not above x, so it cannot be picked.
        if (c.count > 0) run += c.count;
        if (run > x) return c.pos;
    }
    assert(false); // the counts add up to sum
    return 0;
}

SelfplayGame selfplaygame(Search& search, const SelfplayOptions& o, long n,
                          const StopRequest* stop) {
    assert(o.plies >= 0 && o.playouts > 0);
    SelfplayGame g;
    // The factor keeps games of neighbouring seeds apart while n stays within 0 to 1000002.
    const uint64_t gameseed = o.seed * 1000003ULL + static_cast<uint64_t>(n);
    const std::vector<Pos> opening = randomopening(o.plies, gameseed);
    // The xor gives the draws a different seed from the one handed to randomopening.
    std::mt19937_64 draws(gameseed ^ 0x9e3779b97f4a7c15ULL);
    search.limitsetting = o.playouts;

    Board b;
    startposition(b);
    int k = BLACK;
    while (!gameover(b)) {
        if (stop && stop->raised()) return g;
        const size_t ply = g.plies.size();
        SelfplayPly m{0, PlyKind::pass, ""};
        if (!hasmove(b, k)) {
            // randomopening passes where the game does
            assert(ply >= opening.size() || opening[ply] == 0);
        } else if (ply < opening.size()) {
            m = {opening[ply], PlyKind::random, ""};
        } else if (const Pos e = exactmove(b, k, o.solvefrom)) {
            m = {e, PlyKind::exact, ""};
        } else {
            // The last field is the move number: 60 empty squares at the start give 1, and 50 give
            // 11.
            const Pos chosen = search.search(SearchRoot{b, k, 61 - emptycount(b)}, false);
            const MCnode* root = search.tree.find(b, k);
            assert(root); // a search leaves its root in the table until the next one
            m = {chosen, PlyKind::searched, visitsnote(*root, b, k)};
            // ply counts from 0 and includes opening moves and passes. With 4 opening plies and
            // tempplies 12, the indexes 4 to 11 can be drawn, which are plies 5 to 12.
            if (static_cast<int>(ply) < o.tempplies) {
                if (const Pos d = drawbyvisits(*root, draws)) {
                    m.pos = d;
                    m.kind = PlyKind::drawn;
                }
            }
        }
        assert(m.kind == PlyKind::pass ? m.pos == 0 : isplaying(m.pos) && canput(b, k, m.pos));
        if (m.pos != 0) putstone(b, k, m.pos);
        g.plies.push_back(std::move(m));
        k = macroinv(k);
    }
    g.complete = true;
    g.result = finalresult(b);
    return g;
}

std::string selfplaykif(const SelfplayGame& g) {
    assert(g.complete);
    std::string s;
    for (const SelfplayPly& m : g.plies) {
        s += std::to_string(m.pos);
        switch (m.kind) {
        case PlyKind::random:
            s += " random";
            break;
        case PlyKind::drawn:
            // The visits text begins with its own space, so none is added here.
            s += " drawn visits" + m.visits;
            break;
        case PlyKind::searched:
            s += " visits" + m.visits;
            break;
        case PlyKind::exact:
            s += " exact";
            break;
        case PlyKind::pass:
            break;
        }
        s += '\n';
    }
    return s + resultline(g.result);
}
