#include "tools/shuffle.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "board/random.h"
#include "platform/tick.h"
#include "report/inputbox.h"
#include "report/modal.h"
#include "report/report.h"
#include "tools/records.h"

size_t FOrecordlimit = FO_RECORDLIMIT;

namespace {

// The records held by one shuffle, each of len bytes: the table and one allocation per
// record, all released on every way out.
struct Held {
    char** table = nullptr;
    size_t m = 0;
    size_t len = 0;
    FOheader header{}; // the reference header, from the first file that opened well
    bool haveheader = false;
    ~Held() {
        for (size_t i = 0; i < m; ++i) std::free(table[i]);
        delete[] table;
    }
};

bool sameheader(const FOheader& a, const FOheader& b) {
    return a.magic == b.magic && a.planes == b.planes && a.reserved == b.reserved;
}

// Both range questions on one box, so the second starts with the first answer.
bool askrange(int& a, int& b) {
    InputBox box;
    box.m_prompt = "開始番号";
    if (!box.show()) return false;
    a = inputnumber(box.m_value);
    box.m_prompt = "終了+1";
    if (!box.show()) return false;
    b = inputnumber(box.m_value);
    return true;
}

// Appends the records of the input file name to held: 0, or FOshuffle's code. A file that
// ends inside a record keeps its whole records.
int readfile(const char* name, Held& held) {
    if (!held.haveheader) {
        held.header = fo.inheader;
        if (static_cast<uint32_t>(held.header.planes) > FO_MAXPLANES) {
            logprint("*** %s: planes=%d, not 0..100", name, held.header.planes);
            sleepms(100);
            return 2;
        }
        held.len = sizeof(FOrecord::head) + 64 * static_cast<size_t>(held.header.planes);
        held.haveheader = true;
    }
    if (!sameheader(fo.inheader, held.header)) {
        logprint("file header mismatch");
        sleepms(100);
        return 2;
    }
    FOrecord buffer;
    char* rec = reinterpret_cast<char*>(&buffer);
    ChunkReader reader(fo.in);
    for (;;) {
        const long got = reader.take(rec, held.len);
        if (got == 0) return 0;
        if (got != static_cast<long>(held.len)) {
            logprint("read error");
            sleepms(100);
            return 0;
        }
        if (held.m >= FOrecordlimit) {
            logprint("too many record");
            return 4;
        }
        char* copy = static_cast<char*>(std::malloc(held.len));
        if (!copy) {
            logprint("malloc error");
            return 3;
        }
        std::memcpy(copy, rec, held.len);
        held.table[held.m++] = copy;
    }
}

// The read step: every file of the range that opens into held. 0, or FOshuffle's code.
int readrange(int start, int end, Held& held) {
    held.table = new (std::nothrow) char*[FOrecordlimit];
    if (!held.table) {
        logprint("malloc error");
        return 3;
    }
    char name[64];
    for (int k = start; k < end; ++k) {
        std::snprintf(name, sizeof name, "fout/fo%d.dat", k);
        if (k % 10 == 0) logprint("read %s", name);
        // A missing or unreadable file is skipped, the first of the range as much as any.
        if (FOopen(name) != 0) {
            logprint("error %s", name);
            FOclosein();
            continue;
        }
        const int r = readfile(name, held);
        FOclosein();
        if (r != 0) return r;
    }
    if (!held.haveheader) {
        logprint("*** no record file in the range");
        sleepms(100);
        return 1;
    }
    return 0;
}

// The shuffle step: 100 passes of m swaps, each with the next number of the random source;
// drawn in batches, which gives the same numbers.
void shufflerecords(Held& held) {
    const size_t m = held.m;
    uint32_t draws[4096];
    for (int pass = 0; pass < 100; ++pass)
        for (size_t i = 0; i < m; i += 4096) {
            const size_t n = std::min<size_t>(4096, m - i);
            genrandfill(draws, n);
            for (size_t t = 0; t < n; ++t)
                std::swap(held.table[i + t], held.table[(draws[t] >> 1) % m]);
        }
}

// The write step: the reference header and the records in their new order into out. 0, or
// FOshuffle's code.
int writerecords(const Held& held, const std::string& out) {
    fo.outheader = held.header;
    if (!FOcreate(out)) {
        logprint("output file open error");
        FOcloseout();
        return 5;
    }
    ChunkWriter writer(fo.out);
    for (size_t i = 0; i < held.m; ++i) {
        if (i % 10000 == 0) logprint("record %d write", static_cast<int>(i));
        if (!writer.put(held.table[i], held.len)) {
            logprint("file write error");
            FOcloseout();
            return 6;
        }
    }
    if (!writer.flush()) {
        logprint("file write error");
        FOcloseout();
        return 6;
    }
    FOcloseout();
    return 0;
}

} // namespace

int FOshuffle(int start, int end, const std::string& out) {
    if (start >= end) {
        logprint("file range 0 error");
        sleepms(100);
        return 1;
    }
    Held held;
    if (const int r = readrange(start, end, held)) return r;
    statusprint("record number=%d", static_cast<int>(held.m));
    logprint("shuffle start");
    shufflerecords(held);
    if (const int r = writerecords(held, out)) return r;
    logprint("=== success end ===");
    sleepms(100);
    return 0;
}

void FOshuffleAll() {
    int a, b;
    if (askrange(a, b)) FOshuffle(a, b, "fo-total.dat");
}

void FOshuffleSplitRange(int a, int b) {
    const long w = static_cast<long>(b) - a;
    if (w < 10) {
        FOshuffle(a, b, "fo-total.dat");
        return;
    }
    int from[SPLIT_PARTS], to[SPLIT_PARTS];
    for (int i = 0; i < SPLIT_PARTS; ++i) {
        from[i] = static_cast<int>(a + i * w / SPLIT_PARTS);
        to[i] = static_cast<int>(a + (i + 1) * w / SPLIT_PARTS);
        logprint("No%d %d %d", i, from[i], to[i]);
    }
    char name[64];
    for (int i = 0; i < SPLIT_PARTS; ++i) {
        if (i == 0)
            std::snprintf(name, sizeof name, "fo-total.dat");
        else
            std::snprintf(name, sizeof name, "fo%d.dat", i);
        if (FOshuffle(from[i], to[i], name) != 0) {
            logprint("*** error");
            return;
        }
    }
    logprint("concatenation files");
    Fd total(::open("fo-total.dat", O_WRONLY | O_APPEND | O_CLOEXEC));
    if (total.fd < 0) {
        logprint("output file open error");
        return;
    }
    std::unique_ptr<char[]> copy(new (std::nothrow) char[FILE_CHUNK]);
    if (!copy) {
        logprint("malloc error");
        return;
    }
    for (int i = 1; i < SPLIT_PARTS; ++i) {
        std::snprintf(name, sizeof name, "fo%d.dat", i);
        logprint("%s concatenating", name);
        Fd part(::open(name, O_RDONLY | O_CLOEXEC));
        if (part.fd < 0) {
            logprint("open error %s", name);
            return;
        }
        FOheader dropped;
        if (readfull(part.fd, &dropped, sizeof dropped) < 0) {
            logprint("file read error %s", name);
            return;
        }
        for (;;) {
            const long got = readfull(part.fd, copy.get(), FILE_CHUNK);
            if (got < 0) {
                logprint("file read error %s", name);
                return;
            }
            if (got == 0) break;
            if (!writefull(total.fd, copy.get(), static_cast<size_t>(got))) {
                logprint("file write error fo-total.dat");
                return;
            }
        }
        part.close();
        ::unlink(name);
    }
    total.close();
    logprint("=== %d分割 shuffle success ===", SPLIT_PARTS);
    sleepms(100);
}

void FOshuffleSplit() {
    int a, b;
    if (askrange(a, b)) FOshuffleSplitRange(a, b);
}

void FOshufflecommand() {
    if (askyesno("一括シャフルにしますか？"))
        FOshuffleAll();
    else if (askyesno("5分割シャフルにしますか？"))
        FOshuffleSplit();
}
