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

constexpr size_t CHUNK = 1 << 20;

// The records held by one shuffle: the table and one allocation per record, all released
// on every way out.
struct Held {
    char** table = nullptr;
    size_t m = 0;
    ~Held() {
        for (size_t i = 0; i < m; ++i) std::free(table[i]);
        delete[] table;
    }
};

// Reads a file in large chunks and hands it out in pieces; take() answers like one read()
// of the piece: the count read (short only at the end of the file), -1 on an error.
class ChunkReader {
  public:
    explicit ChunkReader(int fd) : fd_(fd), buf_(new char[CHUNK]) {}
    long take(char* dst, size_t n) {
        size_t got = 0;
        while (got < n) {
            if (pos_ == len_) {
                const long r = readfull(fd_, buf_.get(), CHUNK);
                if (r < 0) return -1;
                if (r == 0) break;
                pos_ = 0;
                len_ = static_cast<size_t>(r);
            }
            const size_t k = std::min(n - got, len_ - pos_);
            std::memcpy(dst + got, buf_.get() + pos_, k);
            pos_ += k;
            got += k;
        }
        return static_cast<long>(got);
    }

  private:
    int fd_;
    std::unique_ptr<char[]> buf_;
    size_t pos_ = 0, len_ = 0;
};

// Gathers small writes into large ones; false once a write has failed.
class ChunkWriter {
  public:
    explicit ChunkWriter(int fd) : fd_(fd), buf_(new char[CHUNK]) {}
    bool put(const char* src, size_t n) {
        if (len_ + n > CHUNK && !flush()) return false;
        std::memcpy(buf_.get() + len_, src, n);
        len_ += n;
        return true;
    }
    bool flush() {
        const bool ok = writefull(fd_, buf_.get(), len_);
        len_ = 0;
        return ok;
    }

  private:
    int fd_;
    std::unique_ptr<char[]> buf_;
    size_t len_ = 0;
};

// Closes a plain file descriptor on every way out.
struct Fd {
    int fd;
    explicit Fd(int f) : fd(f) {}
    ~Fd() {
        if (fd >= 0) ::close(fd);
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

} // namespace

int FOshuffle(int start, int end, const std::string& out) {
    if (start >= end) {
        logprint("file range 0 error");
        sleepms(100);
        return 1;
    }
    Held held;
    held.table = new (std::nothrow) char*[FOrecordlimit];
    if (!held.table) {
        logprint("malloc error");
        return 3;
    }
    // The reference is the first file of the range that opens with a good header, so a
    // missing first file is skipped like any other.
    bool haveref = false;
    FOheader ref{};
    size_t L = 0;
    FOrecord buffer;
    char* rec = reinterpret_cast<char*>(&buffer);
    char name[64];
    for (int k = start; k < end; ++k) {
        std::snprintf(name, sizeof name, "fout/fo%d.dat", k);
        if (k % 10 == 0) logprint("read %s", name);
        if (FOopen(name) != 0) {
            logprint("error %s", name);
            FOclosein();
            continue;
        }
        if (!haveref) {
            ref = fo.inheader;
            if (static_cast<uint32_t>(ref.planes) > FO_MAXPLANES) {
                logprint("*** %s: planes=%d, not 0..100", name, ref.planes);
                FOclosein();
                sleepms(100);
                return 2;
            }
            L = sizeof buffer.head + 64 * static_cast<size_t>(ref.planes);
            haveref = true;
        }
        if (!sameheader(fo.inheader, ref)) {
            logprint("file header mismatch");
            FOclosein();
            sleepms(100);
            return 2;
        }
        ChunkReader reader(fo.in);
        for (;;) {
            const long got = reader.take(rec, L);
            if (got == 0) break;
            if (got != static_cast<long>(L)) {
                logprint("read error");
                sleepms(100);
                break;
            }
            if (held.m >= FOrecordlimit) {
                logprint("too many record");
                FOclosein();
                return 4;
            }
            char* copy = static_cast<char*>(std::malloc(L));
            if (!copy) {
                logprint("malloc error");
                FOclosein();
                return 3;
            }
            std::memcpy(copy, rec, L);
            held.table[held.m++] = copy;
        }
        FOclosein();
    }
    if (!haveref) {
        logprint("*** no record file in the range");
        sleepms(100);
        return 1;
    }
    const size_t m = held.m;
    statusprint("record number=%d", static_cast<int>(m));
    logprint("shuffle start");
    // 100 passes of m swaps, each with the next number of the random source; drawn in
    // batches, which gives the same numbers.
    uint32_t draws[4096];
    for (int pass = 0; pass < 100; ++pass)
        for (size_t i = 0; i < m; i += 4096) {
            const size_t n = std::min<size_t>(4096, m - i);
            genrandfill(draws, n);
            for (size_t t = 0; t < n; ++t)
                std::swap(held.table[i + t], held.table[(draws[t] >> 1) % m]);
        }
    fo.outheader = ref;
    if (!FOcreate(out)) {
        logprint("output file open error");
        FOcloseout();
        return 5;
    }
    ChunkWriter writer(fo.out);
    for (size_t i = 0; i < m; ++i) {
        if (i % 10000 == 0) logprint("record %d write", static_cast<int>(i));
        if (!writer.put(held.table[i], L)) {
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
    std::unique_ptr<char[]> copy(new (std::nothrow) char[CHUNK]);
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
            const long got = readfull(part.fd, copy.get(), CHUNK);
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
        ::close(part.fd);
        part.fd = -1;
        ::unlink(name);
    }
    ::close(total.fd);
    total.fd = -1;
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
