#include "nn/evalcache.h"

// Never destroyed, like the networks: evaluations may run until the process ends.
EvalCache<float>& valuecache = *new EvalCache<float>;
EvalCache<PolicyAnswer>& policycache = *new EvalCache<PolicyAnswer>;

void NNsetcache(size_t entries) {
    valuecache.resize(entries);
    policycache.resize(entries);
}

EvalKey evalkey(const Board& b, int k) {
    EvalKey key;
    key.k = k;
    for (int sq = 0; sq < 64; ++sq) {
        const int c = b[posofsq(sq)];
        if (c == BLACK) key.black |= uint64_t{1} << sq;
        if (c == WHITE) key.white |= uint64_t{1} << sq;
    }
    return key;
}
