/*
 * Turns game records into training records: FOmake opens each output file and gives it a hundred
 * games, and FOfromKif reads one game with FOreadKif, plays it on the shared board and appends the
 * winner's positions through the shared state fo. FOfromKif needs an output already open, with
 * fo.outheader and FOnet_type set, which FOmake sees to first. A game that cannot be read or holds
 * a bad move is logged and left there, and the import goes on with the next.
 */
#include "tools/import.h"

#include <cassert>
#include <cstring>

#include "board/rules.h"
#include "nn/input.h"
#include "report/inputbox.h"
#include "report/report.h"
#include "tools/records.h"

int FOnet_type = 0;

namespace {

// Closes the game file on every way out.
struct TextFile {
    FILE* f;
    explicit TextFile(const std::string& path) : f(std::fopen(path.c_str(), "r")) {}
    ~TextFile() {
        if (f) std::fclose(f);
    }
};

} // namespace

// The first byte of a line decides its kind, so a blank line is a format error. An empty file, or
// one without a result line, is accepted with result 0.
bool FOreadKif(FILE* f, KifGame& g) {
    g.nmoves = 0;
    g.result = 0;
    g.hasresult = false;
    g.opening = 0;
    char line[1024];
    while (std::fgets(line, sizeof line, f)) {
        const unsigned char c = static_cast<unsigned char>(line[0]);
        if (c >= '0' && c <= '9') {
            if (g.nmoves < KIF_MAXMOVES) {
                // The two counts are equal only while every move so far was marked, so a "random"
                // after an unmarked move is not counted. The test must run before nmoves grows.
                if (g.opening == g.nmoves && std::strstr(line, "random")) ++g.opening;
                const size_t digits = std::strspn(line, "0123456789");
                g.notes[g.nmoves].assign(line + digits, std::strcspn(line + digits, "\r\n"));
                g.moves[g.nmoves++] = leadingint(line);
            }
        } else if (c == 'R') {
            g.result = leadingint(line + 1);
            g.hasresult = true;
            return true;
        } else {
            return false;
        }
    }
    return true;
}

// Rows and columns run from 1 to 8, so 9 - c mirrors. Bit 2 reflects in one diagonal, bit 1 in the
// other, then bit 4 mirrors the columns. With s = 3, square 12 (row 1, column 3) becomes row 6,
// column 8, then row 8, column 6: a half turn.
Pos FOsymmetry(int s, Pos p) {
    int r = p / 9, c = p % 9;
    if (s & 2) {
        const int t = r;
        r = 9 - c;
        c = 9 - t;
    }
    if (s & 1) {
        const int t = r;
        r = c;
        c = t;
    }
    if (s & 4) c = 9 - c;
    return posof(r, c);
}

void FOsymmetryboard(int s, const Board& from, Board& to) {
    to.fill(WALL);
    for (Pos q = FIRSTSQ; q <= LASTSQ; ++q)
        if (isplaying(q)) to[FOsymmetry(s, q)] = from[q];
}

void FOfromKif(const std::string& path) {
    KifGame g;
    {
        TextFile in(path);
        if (!in.f) {
            logprint("*** open error %s", path.c_str());
            return;
        }
        if (!FOreadKif(in.f, g)) {
            logprint("format error %s", path.c_str());
            return;
        }
    }
    boardinit();
    moveno = 1;
    int k = BLACK;
    const int winner = g.result > 0 ? BLACK : g.result < 0 ? WHITE : 0;
    Board work;
    FOrecord& rec = fo.outrecord;
    // A pass uses up an entry of moves but leaves moveno alone, so the limit counts discs. Without
    // passes a black win gives moves 1, 3, 5, 7, 9 and 11, 48 records over the symmetries, and a
    // white win gives 40.
    for (int i = 0; i < g.nmoves && moveno <= 11; ++i) {
        const int p = g.moves[i];
        if (p == 0) {
            k = macroinv(k);
            continue;
        }
        if (p < FIRSTSQ || p > LASTSQ) {
            logprint("*** pos out of range %d", p);
            return;
        }
        // Tested before the records are written: an illegal move (a wall cell among them)
        // must not become a training example.
        if (!canput(board, k, p)) {
            logprint("打てない pos=%d %s", p, path.c_str());
            return;
        }
        if (k == winner) {
            for (int s = 0; s < 8; ++s) {
                FOsymmetryboard(s, board, work);
                const Pos mapped = FOsymmetry(s, p);
                if (FOnet_type != VALUE_RECORD_TYPE)
                    fatalerror("record_No6000 FOnet_type error %d", FOnet_type);
                NNinput(work, k, &rec.plane[0][0]);
                assert(isplaying(mapped));
                rec.head[0] = sqof(mapped);
                if (!FOwrite(rec, fo.outheader.planes)) {
                    logprint("*** write error");
                    // Leaves only the symmetry loop. After a failed write fo.outfailed stays set,
                    // so FOcloseout will not put the file in place.
                    break;
                }
            }
        }
        putstone(board, k, p);
        k = macroinv(k);
        moveno = moveno + 1;
    }
}

void FOmake() {
    // FOcreate writes this header into each file and FOfromKif takes its plane count from it, so
    // it is filled before the loops.
    fo.outheader.magic = FO_MAGIC;
    fo.outheader.type = POLICY_RECORD_TYPE;
    fo.outheader.planes = 6;
    FOnet_type = VALUE_RECORD_TYPE;
    char name[64];
    char path[128];
    int f = 0;
    for (int d = 1; d <= 24; ++d)
        for (int b = 1; b <= 901; b += 100) {
            std::snprintf(name, sizeof name, "fout-No6026/fo%d.dat", ++f);
            logprint("%s", name);
            if (!FOcreate(name)) {
                logprint(fo.outfailed ? "*** %s write error" : "*** %s open error", name);
                FOdiscardout();
                return;
            }
            for (int j = 0; j < 100; ++j) {
                std::snprintf(path, sizeof path, "value-net/ケルモ/No12/kif%d/d%d.kif", d, b + j);
                FOfromKif(path);
            }
            // A file with a failed write is not put in place: no cut training data.
            if (!FOcloseout()) logprint("*** %s write error", name);
        }
    logprint("=== end ===");
}
