// Training-data tools: import throughput (records written per second over a block of game
// files) and the shuffle of 1,000,000 records of type 6026 (time and peak memory).
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "board/rules.h"
#include "tools/import.h"
#include "tools/records.h"
#include "tools/shuffle.h"

namespace {

// A scratch directory made the current one for the whole run.
const std::filesystem::path& scratch() {
    static const std::filesystem::path dir = [] {
        char t[] = "/tmp/kelmo-bench-tools-XXXXXX";
        std::filesystem::path d = mkdtemp(t);
        std::filesystem::current_path(d);
        return d;
    }();
    return dir;
}

// A legal game of up to 20 discs without a pass, or an empty list.
std::vector<int> game(std::mt19937& rng) {
    Board b;
    startposition(b);
    int k = BLACK;
    std::vector<int> moves;
    while (moves.size() < 20) {
        std::vector<int> legal;
        for (Pos p = FIRSTSQ; p <= LASTSQ; ++p)
            if (isplaying(p) && canput(b, k, p)) legal.push_back(p);
        if (legal.empty()) return {};
        const int p = legal[rng() % legal.size()];
        putstone(b, k, p);
        moves.push_back(p);
        k = macroinv(k);
    }
    return moves;
}

// One block of 100 game files, winners alternating, as the import reads them.
std::vector<std::string> gamefiles() {
    scratch();
    std::mt19937 rng(1);
    std::vector<std::string> paths;
    std::filesystem::create_directories("kif");
    for (int i = 0; i < 100; ++i) {
        std::vector<int> moves;
        while (moves.empty()) moves = game(rng);
        std::string text;
        for (int m : moves) text += std::to_string(m) + "\n";
        text += i % 2 ? "R-6\n" : "R+6\n";
        paths.push_back("kif/d" + std::to_string(i + 1) + ".kif");
        std::ofstream(paths.back()) << text;
    }
    return paths;
}

void BM_Import(benchmark::State& state) {
    const std::vector<std::string> paths = gamefiles();
    fo.outheader = {FO_MAGIC, 6026, 6, 0};
    FOnet_type = 6201;
    size_t records = 0;
    for (auto _ : state) {
        FOcreate("import.dat");
        for (const std::string& p : paths) FOfromKif(p);
        FOcloseout();
        records = (std::filesystem::file_size("import.dat") - 16) / 396;
    }
    state.counters["records"] = static_cast<double>(records);
    state.counters["records/s"] =
        benchmark::Counter(static_cast<double>(records) * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Import)->Unit(benchmark::kMillisecond);

long peakkib() {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    return 0;
}

// Ten files of 100,000 records each; the peak resident size is reset before each shuffle.
void BM_Shuffle(benchmark::State& state) {
    scratch();
    const int files = 10;
    const int per = static_cast<int>(state.range(0)) / files;
    std::filesystem::create_directories("fout");
    for (int k = 0; k < files; ++k) {
        std::ofstream out("fout/fo" + std::to_string(k) + ".dat", std::ios::binary);
        const int32_t header[4] = {FO_MAGIC, 6026, 6, 0};
        out.write(reinterpret_cast<const char*>(header), 16);
        std::vector<char> rec(396);
        for (int i = 0; i < per; ++i) {
            const int32_t h0 = k * per + i;
            std::memcpy(rec.data(), &h0, 4);
            out.write(rec.data(), static_cast<std::streamsize>(rec.size()));
        }
    }
    long peak = 0, before = 0;
    int result = -1;
    for (auto _ : state) {
        std::ofstream("/proc/self/clear_refs") << "5"; // resets the peak resident size
        before = peakkib();
        result = FOshuffle(0, files, "fo-total.dat");
        peak = peakkib();
    }
    if (result != 0) state.SkipWithError("the shuffle failed");
    state.counters["records"] = static_cast<double>(files) * per;
    state.counters["peak_MiB"] = static_cast<double>(peak) / 1024.0;
    state.counters["before_MiB"] = static_cast<double>(before) / 1024.0;
}
BENCHMARK(BM_Shuffle)->Arg(1000000)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::filesystem::current_path("/");
    std::filesystem::remove_all(scratch());
}
