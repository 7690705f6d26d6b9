#include "search/hashfile.h"

#include <algorithm>
#include <cassert>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include <unistd.h>

#include "board/board.h"
#include "platform/file.h"
#include "report/report.h"
#include "search/driver.h"

namespace {

// Key tables a search can use: every entry a position key adds up (the side to move's at 0,
// each playing square's) is non-zero and unlike every other. With a zero or repeated entry
// different positions share a key, and the tree then takes one for the other.
bool usablekeys(const uint64_t black[100], const uint64_t white[100]) {
    std::vector<uint64_t> used;
    for (Pos p = 0; p <= LASTSQ; ++p)
        if (p == 0 || isplaying(p)) {
            used.push_back(black[p]);
            used.push_back(white[p]);
        }
    std::sort(used.begin(), used.end());
    return used.front() != 0 && std::adjacent_find(used.begin(), used.end()) == used.end();
}

} // namespace

void hashsave(SearchTree& tree, const std::string& path) {
    // Written under a temporary name and renamed into place once complete: a failed save never
    // leaves a cut file, nor replaces a good one.
    std::string temp;
    const int fd = createtemp(path, temp);
    FILE* f = fd >= 0 ? ::fdopen(fd, "wb") : nullptr;
    if (!f) {
        if (fd >= 0) {
            ::close(fd);
            ::unlink(temp.c_str());
        }
        logprint("*** file open error");
        return;
    }
    bool ok = std::fwrite(tree.keyBlack, sizeof tree.keyBlack, 1, f) == 1;
    ok = ok && std::fwrite(tree.keyWhite, sizeof tree.keyWhite, 1, f) == 1;
    {
        std::lock_guard<std::mutex> g(tree.lock);
        // Bucket by bucket in index order, each chain in its order (the order of creation).
        std::vector<MCnode*> nodes = tree.nodes();
        std::stable_sort(nodes.begin(), nodes.end(), [](const MCnode* a, const MCnode* b) {
            return a->key % MC_BUCKETS < b->key % MC_BUCKETS;
        });
        for (const MCnode* n : nodes) {
            if (!ok) break;
            if (n->visits <= 20000) continue;
            bookrec r;
            std::memset(&r, 0, sizeof r);
            r.key = n->key;
            r.nchildren = n->nchildren;
            r.visits = n->visits;
            assert(n->nchildren >= 0 && n->nchildren <= 64);
            for (int j = 0; j < n->nchildren && j < 64; ++j) {
                const MCchild& c = n->children[j];
                r.child[j] = bookchild{c.total, c.value, c.count, 0, c.pos};
            }
            ok = std::fwrite(&r, sizeof r, 1, f) == 1;
        }
    }
    // The buffered bytes reach the file only at the close: it must succeed too.
    ok = std::fclose(f) == 0 && ok;
    if (committemp(temp, path, ok))
        logprint("=== success");
    else
        logprint("*** file write error");
}

bool hashload(SearchTree& tree, const std::string& path, std::string* message) {
    auto say = [&](const std::string& line) {
        logprint("%s", line.c_str());
        if (message) *message = line;
    };
    // Only a regular file: a FIFO would hold the caller (the window, a GTP session) for ever.
    FILE* f = openregular(path);
    if (!f) {
        say("*** file open error");
        return false;
    }
    // A short file replaces only the key bytes it holds.
    uint64_t black[100], white[100];
    std::memcpy(black, tree.keyBlack, sizeof black);
    std::memcpy(white, tree.keyWhite, sizeof white);
    const size_t got = std::fread(black, 1, sizeof black, f);
    if (got == sizeof black) (void)std::fread(white, 1, sizeof white, f);
    if (!usablekeys(black, white)) {
        std::fclose(f);
        say("*** unusable key tables: an entry is zero or repeated; the book is unchanged");
        return false;
    }
    tree.bookclear();
    std::memcpy(tree.keyBlack, black, sizeof black);
    std::memcpy(tree.keyWhite, white, sizeof white);
    bool ok = false;
    for (;;) {
        bookrec* r = static_cast<bookrec*>(std::calloc(1, sizeof(bookrec)));
        if (!r) fatalerror("MCgetblk error");
        if (std::fread(r, 1, sizeof(bookrec), f) != sizeof(bookrec)) {
            std::free(r);
            say("=== success");
            ok = true;
            break;
        }
        if (MCfind(tree.book, r->key)) {
            std::free(r);
            say("*** Multiple definition");
            break;
        }
        // The book step reads nchildren entries: a record claiming more than 64 (or fewer
        // than none) is not linked, and the load stops here as it does for a duplicate.
        if (r->nchildren < 0 || r->nchildren > 64) {
            say("*** Bad record: nchildren=" + std::to_string(r->nchildren));
            std::free(r);
            break;
        }
        tree.booklink(r);
    }
    std::fclose(f);
    return ok;
}

void hashsave(const std::string& path) { hashsave(defaultsearch().tree, path); }

bool hashload(const std::string& path, std::string* message) {
    return hashload(defaultsearch().tree, path, message);
}
