// kelmo-records: folders of game records to the trainer's record files.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include <cctype>
#include <unistd.h>

#include "endgame/solve.h"
#include "nn/layout.h"
#include "tools/fileio.h"
#include "tools/gamerecords.h"
#include "tools/records.h"

namespace {

const char* const USAGE =
    "usage: kelmo-records [--exact-from N] [--nodes N] OUT DIR...\n"
    "  Every game record (*.kif) under the folders, in name order, becomes policy records\n"
    "  (OUT-policy.dat, type 6026) and value records (OUT-value.dat, type 6201).\n"
    "  --exact-from N  positions of at most N empty squares get the solver's exact result\n"
    "                  (default 14; 0 none)\n"
    "  --nodes N       a solve gives up past N positions (default 100000000)\n";

bool number(const char* s, unsigned long long hi, unsigned long long& v) {
    char* end = nullptr;
    errno = 0;
    if (*s < '0' || *s > '9') return false;
    const unsigned long long x = std::strtoull(s, &end, 10);
    if (errno || *end || x > hi) return false;
    v = x;
    return true;
}

// Adds every game record (*.kif) under dir to files, folders in any order (main sorts).
// Symbolic links to folders are not followed. A folder that cannot be listed, or a *.kif whose
// kind cannot be told (a loop of symbolic links), is named on standard error and counted in
// unread, and the walk goes on with the rest. False, adding nothing, when dir itself cannot be
// listed (ec says why).
bool findrecords(const std::filesystem::path& dir, std::vector<std::string>& files, long& unread,
                 std::error_code& ec) {
    namespace fs = std::filesystem;
    std::vector<fs::path> pending{dir};
    for (bool top = true; !pending.empty(); top = false) {
        const fs::path folder = pending.back();
        pending.pop_back();
        std::error_code e;
        fs::directory_iterator it(folder, e);
        if (e && top) {
            ec = e;
            return false;
        }
        for (; !e && it != fs::directory_iterator(); it.increment(e)) {
            const fs::directory_entry& entry = *it;
            std::error_code f;
            if (entry.symlink_status(f).type() == fs::file_type::directory) {
                pending.push_back(entry.path());
            } else if (entry.path().extension() == ".kif") {
                const fs::file_status st = entry.status(f);
                if (f) {
                    std::fprintf(stderr, "kelmo-records: %s: %s\n", entry.path().c_str(),
                                 f.message().c_str());
                    ++unread;
                } else if (fs::is_regular_file(st)) {
                    files.push_back(entry.path().string());
                }
            }
        }
        if (e) {
            std::fprintf(stderr, "kelmo-records: %s: %s\n", folder.c_str(), e.message().c_str());
            ++unread;
        }
    }
    return true;
}

// Removes the files named (an empty name is none) and answers false, errno as it was.
bool removed(std::initializer_list<const std::string*> names) {
    const int e = errno;
    for (const std::string* n : names)
        if (!n->empty()) ::unlink(n->c_str());
    errno = e;
    return false;
}

// Writes a header and the records under a temporary name (temp): false, with nothing left (temp
// empty) and errno saying why, when any of it fails.
bool writetemp(const std::string& path, int32_t type, const std::string& records,
               std::string& temp) {
    const int fd = createtemp(path, temp);
    if (fd < 0) {
        temp.clear();
        return false;
    }
    const FOheader h{FO_MAGIC, type, NNPLANES, 0};
    bool ok = writefull(fd, &h, sizeof h) && writefull(fd, records.data(), records.size());
    ok = ::close(fd) == 0 && ok;
    if (!ok) {
        removed({&temp});
        temp.clear();
    }
    return ok;
}

// Writes OUT-policy.dat and OUT-value.dat as a pair: the trainer takes them together, so either
// both new files are put in place or the old pair stays as it was. Both are written whole under
// temporary names first; the old policy file steps aside under a temporary name of its own
// until the new value file is in place. False with errno saying why.
bool writepair(const std::string& out, const std::string& policy, const std::string& value) {
    const std::string ppath = out + "-policy.dat", vpath = out + "-value.dat";
    std::string ptemp, vtemp, old;
    if (!writetemp(ppath, POLICY_RECORD_TYPE, policy, ptemp)) return false;
    if (!writetemp(vpath, VALUE_RECORD_TYPE, value, vtemp)) return removed({&ptemp});
    const int fd = createtemp(ppath, old);
    if (fd < 0) return removed({&ptemp, &vtemp});
    if (::close(fd) != 0) return removed({&ptemp, &vtemp, &old});
    const bool hadold = ::rename(ppath.c_str(), old.c_str()) == 0;
    if (!hadold && errno != ENOENT) return removed({&ptemp, &vtemp, &old});
    if (!hadold) removed({&old});
    // Puts the old policy file back (or none, as there was none) and answers false.
    auto restore = [&](std::initializer_list<const std::string*> left) {
        const int e = errno;
        if (hadold)
            ::rename(old.c_str(), ppath.c_str());
        else
            ::unlink(ppath.c_str());
        errno = e;
        return removed(left);
    };
    if (::rename(ptemp.c_str(), ppath.c_str()) != 0) return restore({&ptemp, &vtemp});
    if (::rename(vtemp.c_str(), vpath.c_str()) != 0) return restore({&vtemp});
    if (hadold) removed({&old});
    return true;
}

// Name order with numbers compared as numbers, so g2 comes before g10.
bool numberorder(const std::string& a, const std::string& b) {
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (std::isdigit(static_cast<unsigned char>(a[i])) &&
            std::isdigit(static_cast<unsigned char>(b[j]))) {
            size_t i2 = i, j2 = j;
            while (i2 < a.size() && std::isdigit(static_cast<unsigned char>(a[i2]))) ++i2;
            while (j2 < b.size() && std::isdigit(static_cast<unsigned char>(b[j2]))) ++j2;
            const std::string x = a.substr(i, i2 - i), y = b.substr(j, j2 - j);
            if (x.size() != y.size()) return x.size() < y.size();
            if (x != y) return x < y;
            i = i2;
            j = j2;
        } else {
            if (a[i] != b[j]) return a[i] < b[j];
            ++i;
            ++j;
        }
    }
    return a.size() - i < b.size() - j;
}

} // namespace

int main(int argc, char** argv) {
    unsigned long long exactfrom = 14, nodes = ENDGAME_NODES;
    int i = 1;
    for (; i < argc && !std::strncmp(argv[i], "--", 2); i += 2) {
        if (i + 1 >= argc) break;
        if (!std::strcmp(argv[i], "--exact-from") && number(argv[i + 1], 30, exactfrom)) continue;
        if (!std::strcmp(argv[i], "--nodes") && number(argv[i + 1], 1ULL << 50, nodes)) continue;
        std::fputs(USAGE, stderr);
        return 2;
    }
    if (argc - i < 2) {
        std::fputs(USAGE, stderr);
        return 2;
    }
    const std::string out = argv[i++];
    std::vector<std::string> files;
    long unread = 0; // folders and files that could not be read
    for (; i < argc; ++i) {
        std::error_code ec;
        if (!findrecords(argv[i], files, unread, ec)) {
            std::fprintf(stderr, "kelmo-records: %s: %s\n", argv[i], ec.message().c_str());
            return 1;
        }
    }
    std::sort(files.begin(), files.end(), numberorder);
    if (files.empty()) {
        std::fputs("kelmo-records: no game records (*.kif) found\n", stderr);
        return 1;
    }
    std::string policy, value, what;
    GameRecordCounts counts;
    for (size_t n = 0; n < files.size(); ++n) {
        FILE* f = openregular(files[n]);
        KifGame g;
        bool ok = f && FOreadKif(f, g);
        if (f) std::fclose(f);
        if (!ok) {
            ++counts.refused;
            unread += !f;
            std::fprintf(stderr, "\n%s: %s\n", files[n].c_str(),
                         f ? "not a game record" : "cannot open");
        } else if (!gamerecords(g, static_cast<int>(exactfrom), nodes, policy, value, counts,
                                what)) {
            std::fprintf(stderr, "\n%s: %s; the game is left out\n", files[n].c_str(),
                         what.c_str());
        }
        if (n % 100 == 99 || n + 1 == files.size()) {
            const int filled = static_cast<int>(30 * (n + 1) / files.size());
            std::fprintf(stderr, "\r[%s%s] %zu/%zu games", std::string(filled, '#').c_str(),
                         std::string(30 - filled, ' ').c_str(), n + 1, files.size());
        }
    }
    std::fputc('\n', stderr);
    if (!writepair(out, policy, value)) {
        std::fprintf(stderr, "kelmo-records: cannot write %s-*.dat: %s\n", out.c_str(),
                     std::strerror(errno));
        return 1;
    }
    std::printf(
        "%ld games (%ld refused): %ld policy records, %ld value records (%ld exact, %ld over "
        "the solver's budget)\n",
        counts.games, counts.refused, counts.policy, counts.value, counts.exact, counts.unsolved);
    if (unread > 0) {
        std::fprintf(stderr, "kelmo-records: %ld folders or files could not be read\n", unread);
        return 1;
    }
    return counts.games > 0 ? 0 : 1;
}
