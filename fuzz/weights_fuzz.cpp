// Arbitrary bytes as weights: the two weight files with the input's first half at their start
// (the stem) and its second half at their end (the head), zeros between, in both networks,
// which then evaluate a position. Any file of the right length loads (any other length is a
// fatal error, which ends the process); the evaluation may give any number but must stay
// inside its buffers, and the policy must still name each square once.
//
// The loader's path is the same for every file of the right length, and no branch anywhere
// depends on the 6 MB of trunk weights between stem and head. So the loader reads both files
// once, at the start, from files of the right length that are all zeros (holes in in-memory
// files); each input then goes where the loader puts a file's first and last bytes (the stem
// and head blocks, in the file's layout), and only the stem is packed again.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "board/rules.h"
#include "engine.h"
#include "fuzzfile.h"
#include "nn/dense.h"
#include "nn/layout.h"
#include "nn/net.h"
#include "nn/policy.h"
#include "nn/value.h"
#include "nn/weights.h"

namespace {

// Consecutive blocks of a weight file and the storage the loader reads each into.
struct Block {
    float* at;
    size_t floats;
};

// Zeros the blocks, then puts data at byte offset from the first block's start, as reading
// the file would.
void place(const std::vector<Block>& blocks, size_t offset, const uint8_t* data, size_t size) {
    size_t start = 0;
    for (const Block& b : blocks) {
        const size_t bytes = b.floats * sizeof(float);
        std::memset(b.at, 0, bytes);
        const size_t from = std::max(offset, start), to = std::min(offset + size, start + bytes);
        if (from < to)
            std::memcpy(reinterpret_cast<uint8_t*>(b.at) + (from - start), data + (from - offset),
                        to - from);
        start += bytes;
    }
}

size_t bytesof(const std::vector<Block>& blocks) {
    size_t n = 0;
    for (const Block& b : blocks) n += b.floats * sizeof(float);
    return n;
}

// The input's first half at the start of the stem, the end of its second half at the end of
// the head (what would reach past the head into the trunk is left out: the trunk stays zero).
void put(NNtower& net, const std::vector<Block>& head, const uint8_t* data, size_t size) {
    const std::vector<Block> stem = {{net.stemw, NN_CH * STEM_N}, {net.stemb, NN_CH}};
    const size_t first = std::min(size / 2, bytesof(stem));
    const size_t last = std::min(size - size / 2, bytesof(head));
    place(stem, 0, data, first);
    place(head, bytesof(head) - last, data + size - last, last);
    NNpack(net.stemw, STEM_N, NN_CH, net.stemp);
}

void loadzeros(void (*read)(const std::string&), long bytes) {
    FuzzFile file(static_cast<size_t>(bytes));
    read(file.path());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = [] {
        fuzznetworks();
        loadzeros(NNreadpolicy, POLICY_FILE_BYTES);
        loadzeros(NNreadvalue, VALUE_FILE_BYTES);
        return true;
    }();
    (void)ready;
    put(policynet, {{policynet.headw, CONV_N}, {policynet.headb, 1}}, data, size);
    put(valuenet, {{valuenet.vw, NN_CH * 64}, {valuenet.vb, 1}}, data, size);

    Board b;
    startposition(b);
    (void)NNvalue(b, BLACK);
    int pos[64];
    float prob[64];
    NNpolicy(b, WHITE, pos, prob);
    bool seen[100] = {};
    for (int i = 0; i < 64; ++i) {
        if (!isplaying(pos[i]) || seen[pos[i]]) std::abort();
        seen[pos[i]] = true;
    }
    return 0;
}
