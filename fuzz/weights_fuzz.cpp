// Arbitrary bytes as weights: a file of the exact length with the input's first half at its
// start (the stem) and its second half at its end (the head), zeros between, loaded into
// both networks, which then evaluate a position. Any file of the right length loads; the
// evaluation may give any number but must stay inside its buffers, and the policy must still
// name each square once.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "board/rules.h"
#include "nn/layout.h"
#include "nn/policy.h"
#include "nn/value.h"
#include "nn/weights.h"
#include "platform/file.h"

namespace {

void writeweights(const std::string& path, long bytes, const uint8_t* data, size_t size) {
    std::vector<uint8_t> v(static_cast<size_t>(bytes), 0);
    const size_t head = size / 2, tail = size - head;
    for (size_t i = 0; i < head && i < v.size(); ++i) v[i] = data[i];
    for (size_t i = 0; i < tail && i < v.size(); ++i) v[v.size() - tail + i] = data[head + i];
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f || std::fwrite(v.data(), 1, v.size(), f) != v.size()) std::abort();
    std::fclose(f);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string dir = [] {
        char t[] = "/tmp/kelmo-fuzz-weights-XXXXXX";
        if (!mkdtemp(t)) std::abort();
        progdir = exedir();
        NNinit_6026_cpu(); // the pools, and the supplied weights to start from
        NNinit_6201C_cpu();
        return std::string(t);
    }();
    writeweights(dir + POLICY_FILE, POLICY_FILE_BYTES, data, size);
    writeweights(dir + VALUE_FILE, VALUE_FILE_BYTES, data, size);
    NNreadpolicy(dir + POLICY_FILE);
    NNreadvalue(dir + VALUE_FILE);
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
