/*
 * Reads and writes training-record files through the one shared state fo. On the input side FOopen
 * loads the header, whose plane count FOread uses to size each record. On the output side the
 * caller fills fo.outheader, FOcreate writes it, FOwrite appends, and FOcloseout or FOdiscardout
 * ends the file. A failed write stays noted in outfailed until the next FOcreate.
 */
#include "tools/records.h"

#include <fcntl.h>
#include <unistd.h>

FOstate fo;

void FOclosein() {
    if (fo.in >= 0) ::close(fo.in);
    fo.in = -1;
}

bool FOcloseout() {
    if (fo.out < 0) return true;
    const bool closed = ::close(fo.out) == 0;
    fo.out = -1;
    if (fo.outtemp.empty()) return closed && !fo.outfailed; // a descriptor set from outside
    const bool ok = committemp(fo.outtemp, fo.outpath, closed && !fo.outfailed);
    fo.outtemp.clear();
    return ok;
}

void FOdiscardout() {
    if (fo.out >= 0) ::close(fo.out);
    fo.out = -1;
    if (!fo.outtemp.empty()) ::unlink(fo.outtemp.c_str());
    fo.outtemp.clear();
}

int FOopen(const std::string& path) {
    FOclosein();
    fo.in = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fo.in < 0) {
        fo.in = -1;
        return 1;
    }
    if (readfull(fo.in, &fo.inheader, sizeof fo.inheader) != sizeof fo.inheader) return 2;
    return fo.inheader.magic == FO_MAGIC ? 0 : 3;
}

int FOread(FOrecord& r) {
    const long got = readfull(fo.in, r.head, sizeof r.head);
    if (got == 0) return 1;
    if (got != static_cast<long>(sizeof r.head)) return 2;
    const uint32_t n = static_cast<uint32_t>(fo.inheader.planes);
    // A negative plane count becomes a huge unsigned value, so this test also stops it.
    if (n > FO_MAXPLANES) return 3;
    for (uint32_t i = 0; i < n; ++i)
        if (readfull(fo.in, r.plane[i], 64) != 64) return 2;
    return 0;
}

bool FOcreate(const std::string& path) {
    FOcloseout();
    fo.outfailed = false;
    fo.outpath = path;
    fo.out = createtemp(path, fo.outtemp);
    if (fo.out < 0) {
        fo.out = -1;
        fo.outtemp.clear();
        return false;
    }
    if (!writefull(fo.out, &fo.outheader, sizeof fo.outheader)) fo.outfailed = true;
    return !fo.outfailed;
}

bool FOwrite(const FOrecord& r, int n) {
    if (fo.out < 0 || n < 0 || n > FO_MAXPLANES) return false;
    // The planes follow the head directly in FOrecord, so one write covers both: 12 + 384 = 396
    // bytes for n = 6.
    if (!writefull(fo.out, &r, sizeof r.head + 64 * static_cast<size_t>(n))) fo.outfailed = true;
    return !fo.outfailed;
}
