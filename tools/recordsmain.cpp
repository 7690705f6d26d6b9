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
#include "tools/cli.h"
#include "tools/fileio.h"
#include "tools/gamerecords.h"
#include "tools/records.h"

namespace {

const char* const USAGE =
    "usage: kelmo-records [--exact-from N] [--nodes N] [--visits] OUT DIR...\n"
    "  Every game record (*.kif) under the folders, in name order, becomes policy records\n"
    "  (OUT-policy.dat, type 6026) and value records (OUT-value.dat, type 6201).\n"
    "  --exact-from N  positions of at most N empty squares get the solver's exact result\n"
    "                  (default 14; 0 none)\n"
    "  --nodes N       a solve gives up past N positions (default 100000000)\n"
    "  --visits        also visit records (OUT-visits.dat, type 6400, 8 planes) of the moves\n"
    "                  whose lines carry the search's visit counts, replaced together with the\n"
    "                  other two; without it an existing OUT-visits.dat is left as it was\n";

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
bool writetemp(const std::string& path, int32_t type, int32_t planes, const std::string& records,
               std::string& temp) {
    const int fd = createtemp(path, temp);
    if (fd < 0) {
        temp.clear();
        return false;
    }
    const FOheader h{FO_MAGIC, type, planes, 0};
    bool ok = writefull(fd, &h, sizeof h) && writefull(fd, records.data(), records.size());
    ok = ::close(fd) == 0 && ok;
    if (!ok) {
        removed({&temp});
        temp.clear();
    }
    return ok;
}

struct RecordFile {
    std::string path;
    int32_t type, planes;
    const std::string* records;
};

// Writes the record files as one set (OUT-policy.dat and OUT-value.dat, with OUT-visits.dat
// when asked): the trainer takes them together, so either every new file is put in place or
// the old set stays as it was. All are written whole under temporary names first; every old
// file but the last steps aside under a temporary name of its own until the last new file is
// in place. False with errno saying why.
bool writeset(const std::vector<RecordFile>& files) {
    const size_t n = files.size();
    std::vector<std::string> temp(n), old(n); // old: where an old file waits, empty for none
    std::vector<char> placed(n, 0);           // the new file is in place
    // Puts every old file back (and takes away a new one where there was none), removes the
    // temporaries left and answers false, errno as it was.
    auto undo = [&] {
        const int e = errno;
        for (size_t j = 0; j < n; ++j) {
            if (!old[j].empty())
                ::rename(old[j].c_str(), files[j].path.c_str());
            else if (placed[j])
                ::unlink(files[j].path.c_str());
            if (!placed[j] && !temp[j].empty()) ::unlink(temp[j].c_str());
        }
        errno = e;
        return false;
    };
    for (size_t j = 0; j < n; ++j)
        if (!writetemp(files[j].path, files[j].type, files[j].planes, *files[j].records, temp[j]))
            return undo();
    for (size_t j = 0; j + 1 < n; ++j) {
        const int fd = createtemp(files[j].path, old[j]);
        if (fd < 0) {
            old[j].clear();
            return undo();
        }
        if (::close(fd) == 0 && ::rename(files[j].path.c_str(), old[j].c_str()) == 0) continue;
        // No old file to keep, or it could not step aside: the name kept for it goes.
        const bool none = errno == ENOENT;
        removed({&old[j]});
        old[j].clear();
        if (!none) return undo();
    }
    for (size_t j = 0; j < n; ++j) {
        if (::rename(temp[j].c_str(), files[j].path.c_str()) != 0) return undo();
        placed[j] = 1;
    }
    for (size_t j = 0; j < n; ++j)
        if (!old[j].empty()) ::unlink(old[j].c_str());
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
    bool withvisits = false;
    int i = 1;
    for (; i < argc && !std::strncmp(argv[i], "--", 2); ++i) {
        if (!std::strcmp(argv[i], "--visits")) {
            withvisits = true;
            continue;
        }
        if (i + 1 >= argc) break;
        ++i;
        if (!std::strcmp(argv[i - 1], "--exact-from") && number(argv[i], 30, exactfrom)) continue;
        if (!std::strcmp(argv[i - 1], "--nodes") && number(argv[i], 1ULL << 50, nodes)) continue;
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
    std::string policy, value, visits, what;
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
        } else if (!gamerecords(g, static_cast<int>(exactfrom), nodes, policy, value,
                                withvisits ? &visits : nullptr, counts, what)) {
            std::fprintf(stderr, "\n%s: %s; the game is left out\n", files[n].c_str(),
                         what.c_str());
        }
        if (n % 100 == 99 || n + 1 == files.size()) {
            std::fprintf(
                stderr, "\r%s %zu/%zu games",
                progressbar(static_cast<long>(n + 1), static_cast<long>(files.size())).c_str(),
                n + 1, files.size());
        }
    }
    std::fputc('\n', stderr);
    std::vector<RecordFile> set{
        {out + "-policy.dat", POLICY_RECORD_TYPE, NNPLANES, &policy},
        {out + "-value.dat", VALUE_RECORD_TYPE, NNPLANES, &value},
    };
    if (withvisits)
        set.push_back({out + "-visits.dat", VISITS_RECORD_TYPE, VISITS_PLANES, &visits});
    if (!writeset(set)) {
        std::fprintf(stderr, "kelmo-records: cannot write %s-*.dat: %s\n", out.c_str(),
                     std::strerror(errno));
        return 1;
    }
    std::printf(
        "%ld games (%ld refused): %ld policy records, %ld value records (%ld exact, %ld over "
        "the solver's budget)\n",
        counts.games, counts.refused, counts.policy, counts.value, counts.exact, counts.unsolved);
    if (withvisits)
        std::printf("%ld visit records (%ld positions left out: their counts give the move "
                    "played none)\n",
                    counts.visits, counts.visitsleft);
    if (unread > 0) {
        std::fprintf(stderr, "kelmo-records: %ld folders or files could not be read\n", unread);
        return 1;
    }
    return counts.games > 0 ? 0 : 1;
}
