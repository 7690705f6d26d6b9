#pragma once
// Medians of wall-clock times, shared by the benchmark programs.
#include <algorithm>
#include <chrono>
#include <vector>

inline double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Milliseconds one call of f takes.
template <class F> double elapsedms(F f) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// The median time of `times` calls of f, in milliseconds.
template <class F> double medianms(int times, F f) {
    std::vector<double> ms;
    for (int i = 0; i < times; ++i) ms.push_back(elapsedms(f));
    return median(ms);
}
