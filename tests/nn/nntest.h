#pragma once
// Shared by the network tests: weight files of the right layout written into a scratch
// directory, and the vector paths. (startnets, the networks started once: engine.h.)
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine.h"
#include "nn/dense.h"
#include "nn/net.h"
#include "nn/weights.h"

// Runs body once on every vector path the processor has, each named in the failure trace, and
// says which paths it could not run here.
template <class F> void onpaths(F body) {
    const NNpath was = NNpathinuse();
    for (NNpath p : {NNpath::avx2, NNpath::avx512}) {
        if (!NNsetpath(p)) {
            std::printf("[   NOTE   ] the %s path cannot run on this processor\n", NNpathname(p));
            continue;
        }
        SCOPED_TRACE(std::string("path ") + NNpathname(p));
        body();
    }
    NNsetpath(was);
}

inline std::string scratchdir() {
    static std::string dir = [] {
        char tmpl[] = "/tmp/kelmo-nn-XXXXXX";
        return std::string(mkdtemp(tmpl));
    }();
    return dir;
}

inline void writefloats(const std::string& path, const std::vector<float>& v) {
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(v.data(), sizeof(float), v.size(), f);
    std::fclose(f);
}

inline std::vector<float> readfloats(const std::string& path) {
    std::vector<float> v(std::filesystem::file_size(path) / 4);
    FILE* f = std::fopen(path.c_str(), "rb");
    if (std::fread(v.data(), sizeof(float), v.size(), f) != v.size()) v.clear();
    std::fclose(f);
    return v;
}

// Random weights of the layout, scaled so that activations neither vanish nor explode.
inline std::vector<float> randomweights(bool policy, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<float> v;
    auto add = [&](size_t n, float a) {
        std::uniform_real_distribution<float> u(-a, a);
        for (size_t i = 0; i < n; ++i) v.push_back(u(rng));
    };
    add(NN_CH * STEM_N, 0.33f);
    add(NN_CH, 0.1f);
    for (int l = 0; l < NN_CONVS; ++l) {
        add(NN_CH * CONV_N, 0.05f);
        add(NN_CH, 0.1f);
    }
    add(policy ? CONV_N : NN_CH * 64, 0.05f);
    add(1, 0.1f);
    return v;
}
