// kelmo-records: folders of game records to the trainer's record files.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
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

// Writes a header and the records under a temporary name, then renames it into place.
bool writerecords(const std::string& path, int32_t type, const std::string& records) {
    std::string temp;
    const int fd = createtemp(path, temp);
    if (fd < 0) return false;
    const FOheader h{FO_MAGIC, type, NNPLANES, 0};
    bool ok = writefull(fd, &h, sizeof h) && writefull(fd, records.data(), records.size());
    ok = ::close(fd) == 0 && ok;
    return committemp(temp, path, ok);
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
    for (; i < argc; ++i) {
        std::error_code ec;
        std::filesystem::recursive_directory_iterator it(argv[i], ec), end;
        if (ec) {
            std::fprintf(stderr, "kelmo-records: %s: %s\n", argv[i], ec.message().c_str());
            return 1;
        }
        for (; it != end; it.increment(ec)) {
            if (ec) break;
            if (it->is_regular_file() && it->path().extension() == ".kif")
                files.push_back(it->path().string());
        }
    }
    // Name order with numbers compared as numbers, so g2 comes before g10.
    std::sort(files.begin(), files.end(), [](const std::string& a, const std::string& b) {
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
    });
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
    if (!writerecords(out + "-policy.dat", POLICY_RECORD_TYPE, policy) ||
        !writerecords(out + "-value.dat", VALUE_RECORD_TYPE, value)) {
        std::fprintf(stderr, "kelmo-records: cannot write %s-*.dat: %s\n", out.c_str(),
                     std::strerror(errno));
        return 1;
    }
    std::printf(
        "%ld games (%ld refused): %ld policy records, %ld value records (%ld exact, %ld over "
        "the solver's budget)\n",
        counts.games, counts.refused, counts.policy, counts.value, counts.exact, counts.unsolved);
    return counts.games > 0 ? 0 : 1;
}
