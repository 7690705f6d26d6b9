// The exact solver on the FForum end-game problems: every position solved, its score and best
// move checked against the published answers, with the time and nodes of each.
//   bench_endgame [file.obf ...] [--limit SECONDS]
//   bench_endgame --random COUNT EMPTIES   (positions of random games: the median solve time)
// Without files: the problems #20-#39 of the shared reference data. A position line is 64
// squares (a1..h8; X black, O white, - empty), the side to move, then every legal move with
// its exact final disc difference, best first.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "board/randomgame.h"
#include "board/rules.h"
#include "endgame/labels.h"
#include "endgame/solve.h"

namespace {

struct Problem {
    Board b;
    int k = BLACK;
    int best = 0;               // the exact score
    std::vector<Pos> bestmoves; // every move that reaches it
};

Pos parsemove(const std::string& m) {
    if (m.size() != 2) return 0;
    const int col = m[0] >= 'a' ? m[0] - 'a' : m[0] - 'A', row = m[1] - '1';
    if (col < 0 || col > 7 || row < 0 || row > 7) return 0;
    return posof(row + 1, col + 1);
}

bool parseline(const std::string& line, Problem& p) {
    if (line.size() < 66 || !squaresboard(line, p.b)) return false;
    p.k = line[65] == 'O' ? WHITE : BLACK;
    std::stringstream rest(line.substr(66));
    std::string item;
    bool first = true;
    while (std::getline(rest, item, ';')) {
        const size_t colon = item.find(':');
        if (colon == std::string::npos) continue;
        std::string m = item.substr(0, colon);
        m.erase(0, m.find_first_not_of(' '));
        const int score = std::atoi(item.c_str() + colon + 1);
        if (first) p.best = score, first = false;
        if (score == p.best) p.bestmoves.push_back(parsemove(m));
    }
    return !first;
}

// COUNT positions of uniformly random games at EMPTIES empty squares (side to move able to
// move): each solve's time, and the median, which sets kelmo-gtp's default.
int randomgames(int count, int empties) {
    std::mt19937 rng(1);
    std::vector<double> times;
    while (static_cast<int>(times.size()) < count) {
        const RandomGame g = randomgame(rng, empties);
        if (emptycount(g.b) != empties || !hasmove(g.b, g.k)) continue;
        const auto t0 = std::chrono::steady_clock::now();
        const EndResult r = endsolve(g.b, g.k);
        times.push_back(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
        std::printf("%2zu: %+d in %.2f s, %.1f M nodes\n", times.size(), r.score, times.back(),
                    static_cast<double>(r.nodes) / 1e6);
    }
    std::sort(times.begin(), times.end());
    std::printf("%d empty squares: median %.2f s, slowest %.2f s\n", empties,
                times[times.size() / 2], times.back());
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> files;
    double limit = 600;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--limit") && i + 1 < argc)
            limit = std::atof(argv[++i]);
        else if (!std::strcmp(argv[i], "--random") && i + 2 < argc)
            return randomgames(std::atoi(argv[i + 1]), std::atoi(argv[i + 2]));
        else
            files.push_back(argv[i]);
    }
    if (files.empty()) files.push_back(KELMO_SHARED_DATA "/fforum-20-39.obf");
    int solved = 0, wrong = 0, number = 0;
    double total = 0;
    uint64_t nodes = 0;
    for (const std::string& f : files) {
        std::ifstream in(f);
        if (!in) {
            std::fprintf(stderr, "bench_endgame: cannot read %s\n", f.c_str());
            return 1;
        }
        number = f.find("40-59") != std::string::npos   ? 40
                 : f.find("20-39") != std::string::npos ? 20
                                                        : 1;
        for (std::string line; std::getline(in, line); ++number) {
            Problem p;
            if (!parseline(line, p)) continue;
            if (total > limit) {
                std::printf("#%d: not tried (time limit)\n", number);
                continue;
            }
            const auto t0 = std::chrono::steady_clock::now();
            const EndResult r = endsolve(p.b, p.k);
            const double s =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            total += s;
            nodes += r.nodes;
            bool ok = r.score == p.best;
            bool movefound = false;
            for (Pos m : p.bestmoves) movefound |= m == r.move;
            ok = ok && movefound;
            solved += ok;
            wrong += !ok;
            std::printf("#%d: %+d %s %s  %.2f s, %.1f M nodes\n", number, r.score,
                        r.move ? squarename(r.move).c_str() : "pass", ok ? "ok" : "WRONG", s,
                        static_cast<double>(r.nodes) / 1e6);
            std::fflush(stdout);
        }
    }
    std::printf("%d solved exactly, %d wrong, %.1f s, %.1f M nodes, %.1f M nodes/s\n", solved,
                wrong, total, static_cast<double>(nodes) / 1e6,
                total > 0 ? static_cast<double>(nodes) / total / 1e6 : 0.0);
    return wrong ? 1 : 0;
}
