#include "tools/shuffle.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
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

// The shuffle's input folder and its output, in the working folder.
constexpr const char* INPUT_DIR = "fout";
constexpr const char* TOTAL = "fo-total.dat";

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

// How many record files ("fo<n>.dat") the input folder holds.
long recordfiles() {
    DIR* d = ::opendir(INPUT_DIR);
    if (!d) return 0;
    long n = 0;
    while (const dirent* e = ::readdir(d)) {
        const char* name = e->d_name;
        if (std::strncmp(name, "fo", 2) != 0 || !std::isdigit(static_cast<unsigned char>(name[2])))
            continue;
        const char* p = name + 2;
        while (std::isdigit(static_cast<unsigned char>(*p))) ++p;
        n += std::strcmp(p, ".dat") == 0;
    }
    ::closedir(d);
    return n;
}

// The read step: every file of the range that opens into held. 0, or FOshuffle's code.
int readrange(int start, int end, Held& held) {
    // A range wider than what exists would only log its missing files, perhaps for hours.
    const long width = static_cast<long>(end) - start, have = recordfiles();
    if (width > have) {
        logprint("*** %ld files in the range %d..%d, but %s/ holds %ld record files", width, start,
                 end - 1, INPUT_DIR, have);
        sleepms(100);
        return 1;
    }
    held.table = new (std::nothrow) char*[FOrecordlimit];
    if (!held.table) {
        logprint("malloc error");
        return 3;
    }
    char name[64];
    for (int k = start; k < end; ++k) {
        std::snprintf(name, sizeof name, "%s/fo%d.dat", INPUT_DIR, k);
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

// The write step: the reference header and the records in their new order into out, which
// appears only once it is complete. 0, or FOshuffle's code.
int writerecords(const Held& held, const std::string& out) {
    fo.outheader = held.header;
    if (!FOcreate(out)) {
        logprint(fo.outfailed ? "file write error" : "output file open error");
        FOdiscardout();
        return fo.outfailed ? 6 : 5;
    }
    ChunkWriter writer(fo.out);
    for (size_t i = 0; i < held.m; ++i) {
        if (i % 10000 == 0) logprint("record %d write", static_cast<int>(i));
        if (!writer.put(held.table[i], held.len)) {
            logprint("file write error");
            FOdiscardout();
            return 6;
        }
    }
    if (!writer.flush() || !FOcloseout()) {
        logprint("file write error");
        FOdiscardout();
        return 6;
    }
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
    if (askrange(a, b)) FOshuffle(a, b, TOTAL);
}

namespace {

// The parts' files while a split runs: names reserved beside the output, which no other file
// had, removed on every way out (a part's own shuffle replaces its file whole).
struct PartFiles {
    std::string name[SPLIT_PARTS];
    ~PartFiles() {
        for (const std::string& n : name)
            if (!n.empty()) ::unlink(n.c_str());
    }
};

// Appends the records of part (its header dropped) to the open file total; false after a
// logged error.
bool appendpart(int total, const std::string& part, char* copy) {
    Fd in(::open(part.c_str(), O_RDONLY | O_CLOEXEC));
    if (in.fd < 0) {
        logprint("open error %s", part.c_str());
        return false;
    }
    FOheader dropped;
    if (readfull(in.fd, &dropped, sizeof dropped) < 0) {
        logprint("file read error %s", part.c_str());
        return false;
    }
    for (;;) {
        const long got = readfull(in.fd, copy, FILE_CHUNK);
        if (got < 0) {
            logprint("file read error %s", part.c_str());
            return false;
        }
        if (got == 0) return true;
        if (!writefull(total, copy, static_cast<size_t>(got))) {
            logprint("file write error %s", TOTAL);
            return false;
        }
    }
}

} // namespace

void FOshuffleSplitRange(int a, int b) {
    const long w = static_cast<long>(b) - a;
    if (w < 10) {
        FOshuffle(a, b, TOTAL);
        return;
    }
    int from[SPLIT_PARTS], to[SPLIT_PARTS];
    for (int i = 0; i < SPLIT_PARTS; ++i) {
        from[i] = static_cast<int>(a + i * w / SPLIT_PARTS);
        to[i] = static_cast<int>(a + (i + 1) * w / SPLIT_PARTS);
        logprint("No%d %d %d", i, from[i], to[i]);
    }
    // Every part goes to a file of its own; the first, with the others appended, becomes the
    // output only when all is written, so a failure leaves no cut output and an earlier one
    // stands.
    PartFiles parts;
    for (int i = 0; i < SPLIT_PARTS; ++i) {
        const int fd = createtemp(TOTAL, parts.name[i]);
        if (fd < 0) {
            parts.name[i].clear();
            logprint("output file open error");
            return;
        }
        ::close(fd);
        if (FOshuffle(from[i], to[i], parts.name[i]) != 0) {
            logprint("*** error");
            return;
        }
    }
    logprint("concatenation files");
    Fd total(::open(parts.name[0].c_str(), O_WRONLY | O_APPEND | O_CLOEXEC));
    if (total.fd < 0) {
        logprint("output file open error");
        return;
    }
    std::unique_ptr<char[]> copy(new (std::nothrow) char[FILE_CHUNK]);
    if (!copy) {
        logprint("malloc error");
        return;
    }
    char label[64];
    for (int i = 1; i < SPLIT_PARTS; ++i) {
        // The part as the log has always named it.
        std::snprintf(label, sizeof label, "fo%d.dat", i);
        logprint("%s concatenating", label);
        if (!appendpart(total.fd, parts.name[i], copy.get())) return;
        ::unlink(parts.name[i].c_str());
        parts.name[i].clear();
    }
    const bool written = committemp(parts.name[0], TOTAL, total.close());
    parts.name[0].clear();
    if (!written) {
        logprint("file write error %s", TOTAL);
        return;
    }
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
