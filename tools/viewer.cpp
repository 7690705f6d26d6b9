/*
 * Steps through a record file and shows each record on the board for about a second. FOviewfile
 * opens the file and lets the header's type choose which head word holds the label; FOshowRecord
 * then rebuilds the position from the planes, redraws the board and fills the status line.
 */
#include "tools/viewer.h"

#include "board/rules.h"
#include "platform/tick.h"
#include "report/draw.h"
#include "report/modal.h"
#include "report/report.h"

void FOshowRecord(const FOrecord& r, int labelword) {
    Board b;
    b.fill(WALL);
    int side = 0;
    for (int sq = 0; sq < 64; ++sq) {
        const Pos p = posofsq(sq);
        if (r.plane[0][sq]) side = 1;
        if (r.plane[1][sq]) side = 2;
        // The later planes win: a square set in both plane 2 and plane 4 ends up empty.
        int v = EMPTY;
        if (r.plane[2][sq]) v = BLACK;
        if (r.plane[3][sq]) v = WHITE;
        if (r.plane[4][sq]) v = EMPTY;
        b[p] = static_cast<int8_t>(v);
    }
    redraw(b, 0);
    // Head word 0 is split as row * 9 + column, so 39 shows as [3,4], column first.
    const int h0 = r.head[0];
    statusprint("%s label=%d [%d,%d]", side == 1 ? "黒番" : "白番", labelword ? r.head[1] : h0,
                h0 % 9, h0 / 9);
}

namespace {
bool family6000(int t) { return t == 6000 || (t >= 6002 && t <= 6009) || (t >= 6100 && t <= 6105); }
} // namespace

void FOviewfile(const std::string& path) {
    if (FOopen(path) != 0) {
        logprint("file open error %s", path.c_str());
        return;
    }
    // Planes a short record leaves unread show as empty, never as a previous record's.
    FOrecord r{};
    while (FOread(r) == 0) {
        const int t = fo.inheader.type;
        if (family6000(t)) {
            FOshowRecord(r, 0);
        } else if (t == 6011) {
            FOshowRecord(r, 1);
        } else {
            logprint("file_type error %d", t);
            return;
        }
        sleepms(1000);
    }
    logprint("file read error");
}

void FOview() {
    const std::string path = openfile();
    if (!path.empty()) FOviewfile(path);
}
