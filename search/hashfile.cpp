#include "search/hashfile.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "report/report.h"
#include "search/tree.h"

void hashsave(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        logprint("*** file open error");
        return;
    }
    bool ok = std::fwrite(keyBlack, sizeof keyBlack, 1, f) == 1;
    ok = ok && std::fwrite(keyWhite, sizeof keyWhite, 1, f) == 1;
    {
        std::lock_guard<std::mutex> g(MClock);
        // Bucket by bucket in index order, each chain in its order (the order of creation).
        std::vector<MCnode*> nodes = MCnodes();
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
            for (int j = 0; j < n->nchildren && j < 64; ++j) {
                const MCchild& c = n->children[j];
                r.child[j] = bookchild{c.total, c.value, c.count, 0, c.pos};
            }
            ok = std::fwrite(&r, sizeof r, 1, f) == 1;
        }
    }
    // The buffered bytes reach the file only at the close: it must succeed too.
    ok = std::fclose(f) == 0 && ok;
    if (ok)
        logprint("=== success");
    else
        logprint("*** file write error");
}

void hashload(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        logprint("*** file open error");
        return;
    }
    bookclear();
    // A short file replaces only the key bytes it holds.
    const size_t got = std::fread(keyBlack, 1, sizeof keyBlack, f);
    if (got == sizeof keyBlack) (void)std::fread(keyWhite, 1, sizeof keyWhite, f);
    for (;;) {
        bookrec* r = static_cast<bookrec*>(std::calloc(1, sizeof(bookrec)));
        if (!r) fatalerror("MCgetblk error");
        if (std::fread(r, 1, sizeof(bookrec), f) != sizeof(bookrec)) {
            std::free(r);
            logprint("=== success");
            break;
        }
        if (MCfind(bookhash, r->key)) {
            std::free(r);
            logprint("*** Multiple definition");
            break;
        }
        // The book step reads nchildren entries: a record claiming more than 64 (or fewer
        // than none) is not linked, and the load stops here as it does for a duplicate.
        if (r->nchildren < 0 || r->nchildren > 64) {
            logprint("*** Bad record: nchildren=%d", r->nchildren);
            std::free(r);
            break;
        }
        booklink(r);
    }
    std::fclose(f);
}
