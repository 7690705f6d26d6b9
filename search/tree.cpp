#include "search/tree.h"

#include <sys/mman.h>

#include <algorithm>
#include <cassert>
#include <cstdlib>

#include "board/random.h"
#include "board/rules.h"
#include "nn/policy.h"
#include "report/report.h"

namespace {

constexpr size_t BUCKET_BYTES = MC_BUCKETS * sizeof(void*);

// Bucket heads for the life of the tree, mapped apart so that emptying a table can hand its
// pages back: a key picks its bucket at random, so every search touches pages all over the
// 80 MB, and without that the resident size would only grow.
template <class T> T** buckets() {
    void* p =
        ::mmap(nullptr, BUCKET_BYTES, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) fatalerror("MCgetblk error");
    return static_cast<T**>(p);
}

// Back to untouched zero pages (all heads null), which cost nothing until touched again.
void releasebuckets(void* table) { ::madvise(table, BUCKET_BYTES, MADV_DONTNEED); }

template <class T> T* allocate(size_t n) {
    T* p = static_cast<T*>(std::calloc(n, sizeof(T)));
    if (!p) fatalerror("MCgetblk error");
    return p;
}

uint64_t draw64() {
    uint64_t d[14];
    for (int i = 1; i <= 12; ++i) d[i] = genrand() >> 1;
    d[13] = genrand() >> 13;
    const int shift[] = {0, 0, 6, 7, 5, 7, 5, 7, 5, 6, 6};
    uint64_t acc = d[1];
    for (int i = 2; i <= 10; ++i) acc = (acc << shift[i]) + d[i];
    acc <<= 7;
    return acc + d[13] + (d[12] >> 5) + d[11];
}

} // namespace

SearchTree::SearchTree() : hash(buckets<MCnode>()), book(buckets<bookrec>()) {}

SearchTree::~SearchTree() {
    clear();
    bookclear();
    ::munmap(hash, BUCKET_BYTES);
    ::munmap(book, BUCKET_BYTES);
}

void SearchTree::charge(int64_t bytes) {
    getblksize += bytes;
    blkcount += 1;
}

void SearchTree::getblk(const Board& b, int k, int depth, int mv, MCnode* node) {
    if (mv == 1 && depth == 0) {
        // The opening move is fixed: the policy network is not asked.
        charge(40);
        MCchild* c = allocate<MCchild>(1);
        c->pos = 31;
        c->value = 0.5f;
        node->prior[31] = 1.0f;
        node->children = c;
        node->nchildren = 1;
        return;
    }
    int pos[64];
    float prob[64];
    NNpolicy(b, k, pos, prob);
    MCchild found[64];
    int n = 0;
    for (int i = 0; i < 64; ++i) {
        // prior is indexed by the move: a network answer off the board would write past it.
        assert(isplaying(pos[i]));
        if (!canput(b, k, pos[i])) continue;
        found[n] = MCchild{0.0, 0.5f, 0, pos[i], 0.0f, 0};
        node->prior[pos[i]] = prob[i];
        ++n;
    }
    if (n == 0) return;
    charge(32 * n + 8);
    node->children = allocate<MCchild>(n);
    std::copy(found, found + n, node->children);
    node->nchildren = n;
}

uint64_t SearchTree::key(const Board& b, int k) const {
    uint64_t key = k == BLACK ? keyBlack[0] : keyWhite[0];
    for (Pos p = FIRSTSQ; p <= LASTSQ; ++p) {
        const int c = b[p] & 3;
        if (c == BLACK)
            key += keyBlack[p];
        else if (c == WHITE)
            key += keyWhite[p];
    }
    return key;
}

void SearchTree::fillkeys() {
    for (int i = 0; i < 100; ++i) {
        keyBlack[i] = draw64();
        keyWhite[i] = draw64();
    }
}

MCnode** SearchTree::lookup(const Board& b, int k, int depth, int mv) {
    assert(k == BLACK || k == WHITE);
    assert(depth >= 0);
    const uint64_t key = this->key(b, k);
    std::lock_guard<std::mutex> g(lock);
    MCnode** link = &hash[key % MC_BUCKETS];
    for (; *link; link = &(*link)->next)
        if ((*link)->key == key) return link;
    charge(368);
    MCnode* node = allocate<MCnode>(1);
    nodelist.push_back(node);
    *link = node;
    node->key = key;
    getblk(b, k, depth, mv, node);
    return link;
}

MCnode* MCfind(MCnode* const* table, uint64_t key) {
    for (MCnode* n = table[key % MC_BUCKETS]; n; n = n->next)
        if (n->key == key) return n;
    return nullptr;
}

bookrec* MCfind(bookrec* const* table, uint64_t key) {
    for (bookrec* r = table[key % MC_BUCKETS]; r; r = reinterpret_cast<bookrec*>(r->link))
        if (r->key == key) return r;
    return nullptr;
}

void SearchTree::booklink(bookrec* rec) {
    rec->link = 0;
    bookrec** link = &book[rec->key % MC_BUCKETS];
    while (*link) link = reinterpret_cast<bookrec**>(&(*link)->link);
    *link = rec;
    booklist.push_back(rec);
    charge(1568);
}

void SearchTree::clear() {
    getblksize = 0;
    blkcount = 0;
    for (MCnode* n : nodelist) {
        hash[n->key % MC_BUCKETS] = nullptr;
        std::free(n->children);
        std::free(n);
    }
    if (!nodelist.empty()) releasebuckets(hash);
    nodelist.clear();
}

void SearchTree::bookclear() {
    getblksize = 0;
    blkcount = 0;
    for (bookrec* r : booklist) {
        book[r->key % MC_BUCKETS] = nullptr;
        std::free(r);
    }
    if (!booklist.empty()) releasebuckets(book);
    booklist.clear();
}
