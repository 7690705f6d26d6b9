#include "nn/weights.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <vector>

#include "nn/evalcache.h"
#include "nn/net.h"
#include "platform/file.h"
#include "report/report.h"

std::string progdir;

std::string exedir() {
    std::vector<char> buf(4096);
    ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size() - 1);
    std::string path = n > 0 ? std::string(buf.data(), n) : std::string();
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return "/tmp";
    return path.substr(0, slash);
}

std::string weightsdir(const std::string& dir) {
    std::string d = dir;
    while (d.size() > 1 && d.back() == '/') d.pop_back();
    return d == "/" ? "" : d;
}

namespace {

struct Block {
    float* data;
    size_t count;
};

// Reads the blocks in order, one read each; only the last read's count and the absence of
// trailing bytes are checked, so any shortfall surfaces as "too short" at the head bias.
void readfile(const std::string& path, NNtower& net, Block head, Block headbias) {
    FILE* f = openregular(path);
    if (!f) fatalerror("%s open error\n", path.c_str());
    std::vector<Block> blocks = {{net.stemw, NN_CH * STEM_N}, {net.stemb, NN_CH}};
    for (int l = 0; l < NN_CONVS; ++l) {
        blocks.push_back({net.convw[l], NN_CH * CONV_N});
        blocks.push_back({net.convb[l], NN_CH});
    }
    blocks.push_back(head);
    for (const Block& b : blocks) (void)std::fread(b.data, sizeof(float), b.count, f);
    if (std::fread(headbias.data, 1, 4, f) != 4) {
        std::fclose(f);
        fatalerror("%s too short\n", path.c_str());
    }
    char scratch[100];
    if (std::fread(scratch, 1, sizeof scratch, f) != 0) {
        std::fclose(f);
        fatalerror("%s too larg\n", path.c_str());
    }
    std::fclose(f);
    NNpacktower(net);
    // Any file of the right length loads; weights that are not numbers are worth a word.
    blocks.push_back(headbias);
    long bad = 0;
    for (const Block& b : blocks)
        for (size_t i = 0; i < b.count; ++i) bad += !std::isfinite(b.data[i]);
    if (bad) {
        // A program without a window (kelmo-gtp) shows no log: the line goes to standard error
        // too, or its answers would be "nan" without a word.
        logprint("*** %s: %ld weights are not finite", path.c_str(), bad);
        std::fprintf(stderr, "*** %s: %ld weights are not finite\n", path.c_str(), bad);
    }
    logprint("NNinit_6026_cpu success");
}

} // namespace

void NNreadpolicy(const std::string& path) {
    readfile(path, policynet, {policynet.headw, CONV_N}, {policynet.headb, 1});
    policycache.clear(); // the old network's answers
}

void NNreadvalue(const std::string& path) {
    readfile(path, valuenet, {valuenet.vw, NN_CH * 64}, {valuenet.vb, 1});
    valuecache.clear();
}

void NNinit_6026_cpu() {
    NNstartpool();
    NNreadpolicy(progdir + POLICY_FILE);
}

void NNinit_6201C_cpu() {
    NNstartpool();
    NNreadvalue(progdir + VALUE_FILE);
}
