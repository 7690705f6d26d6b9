#pragma once
// What the tools' command lines share: whole-number arguments and the progress bar.
#include <cerrno>
#include <cstdlib>
#include <string>

// v = s as a decimal number within lo..hi; false (v unchanged) for anything else.
inline bool number(const char* s, long lo, long hi, long& v) {
    char* end = nullptr;
    errno = 0;
    const long x = std::strtol(s, &end, 10);
    if (errno || end == s || *end || x < lo || x > hi) return false;
    v = x;
    return true;
}

// "[#####     ]": a bar of 30 places, done of total filled.
inline std::string progressbar(long done, long total) {
    const int width = 30;
    const int filled = total > 0 ? static_cast<int>(width * done / total) : width;
    std::string bar(width + 2, ' ');
    bar.front() = '[';
    bar.back() = ']';
    for (int i = 0; i < filled; ++i) bar[static_cast<size_t>(i) + 1] = '#';
    return bar;
}
