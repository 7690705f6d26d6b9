// kelmo-selfplay: games of the engine against itself, with the search's visit counts, for its
// own training.
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "board/random.h"
#include "nn/evalcache.h"
#include "nn/layout.h"
#include "nn/pool.h"
#include "nn/weights.h"
#include "platform/file.h"
#include "platform/sha256.h"
#include "search/search.h"
#include "tools/cli.h"
#include "tools/selfplay.h"

#ifndef KELMO_BUILD_ID
// The build can define the id itself; without one, --version prints "unknown" in its place.
#define KELMO_BUILD_ID "unknown"
#endif

namespace {

const char* const USAGE =
    "usage: kelmo-selfplay --out DIR --first K --games N [options]\n"
    "       kelmo-selfplay --version [--weights DIR]\n"
    "Plays games K..K+N-1 of the engine against itself into DIR/g<n>.kif; a game whose record\n"
    "exists is not played again.\n"
    "  --seed S          openings and draws (default 1); game n's depend only on S and n\n"
    "  --plies P         random opening plies (default 4)\n"
    "  --temp-plies T    moves drawn in proportion to the visits up to ply T (default 12)\n"
    "  --playouts L      playouts per search (default 500)\n"
    "  --solve-from E    the exact solver's move from E empty squares on (default 20; 0 never)\n"
    "  --weights DIR     the two weight files from DIR (default: the program's folder)\n"
    "  --parallel G      games at once (default 1)\n"
    "  --eval-threads H  threads per network evaluation (default: one per core, at most 5)\n";

// Raised by Ctrl-C or SIGTERM, and by a record that cannot be written: each game stops after
// its current move, unwritten.
StopRequest stopflag;
// The stop flag does not tell why a run ended. This one is set only after a failed write, and main
// reads it for the exit code once the threads are joined.
std::atomic<bool> failed{false};

// Raises the flag and does nothing else, since little is allowed inside a signal handler. The
// workers act on it when they take their next number or while a game is under way.
void onsignal(int) { stopflag.raise(); }

struct Options {
    std::string out, weights;
    long first = -1, games = -1;
    int parallel = 1, evalthreads = 0; // 0: the pool's default
    bool version = false;
    SelfplayOptions play;
};

// Fills o from left to right, so a repeated option keeps its last value. A value that number()
// refuses falls through the chain to the final else, as an unknown option does, and main then
// prints the usage and exits with 2.
bool parseargs(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--version") {
            o.version = true;
            continue;
        }
        // Every option except --version needs a value. Without this test, a name at the end of the
        // line would make v the null pointer that closes argv, and *v would dereference it.
        if (i + 1 >= argc) return false;
        const char* v = argv[++i];
        long x = 0;
        if (a == "--out" && *v)
            o.out = v;
        else if (a == "--weights" && *v)
            o.weights = v;
        else if (a == "--first" && number(v, 0, 1000000000, x))
            o.first = x;
        else if (a == "--games" && number(v, 1, 100000000, x))
            o.games = x;
        else if (a == "--seed" && number(v, 0, 2000000000, x))
            o.play.seed = static_cast<uint64_t>(x);
        else if (a == "--plies" && number(v, 0, 59, x))
            o.play.plies = static_cast<int>(x);
        else if (a == "--temp-plies" && number(v, 0, 200, x))
            o.play.tempplies = static_cast<int>(x);
        else if (a == "--playouts" && number(v, 1, 10000000, x))
            o.play.playouts = static_cast<int>(x);
        else if (a == "--solve-from" && number(v, 0, 60, x))
            o.play.solvefrom = static_cast<int>(x);
        else if (a == "--parallel" && number(v, 1, 64, x))
            o.parallel = static_cast<int>(x);
        else if (a == "--eval-threads" && number(v, 1, POOL_THREADS + 1, x))
            o.evalthreads = static_cast<int>(x);
        else
            return false;
    }
    // --version needs none of the run's options. For a run, first and games start at -1, so
    // leaving out either one fails here just as a missing --out does.
    return o.version || (!o.out.empty() && o.first >= 0 && o.games >= 1);
}

// The worker's existence test, its write and main's closing count all take the path from here, so
// they agree on which games are done.
std::string recordpath(const Options& o, long n) {
    return o.out + "/g" + std::to_string(n) + ".kif";
}

// What the run has done so far.
struct Tally {
    // Guards the three counts and the progress line while the workers run. main reads the counts
    // without it, but only after joining every thread.
    std::mutex lock;
    long played = 0, skipped = 0, positions = 0;
    std::chrono::steady_clock::time_point t0 = std::chrono::steady_clock::now();
    double seconds() const {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
};

// The caller holds t.lock. The carriage return rewrites the same terminal line, and the rate
// leaves out skipped games, which add to done but not to positions.
void progress(const Options& o, Tally& t) {
    const long done = t.played + t.skipped;
    const double s = t.seconds();
    std::fprintf(stderr, "\r%s %ld/%ld  %ld positions, %.2f a second",
                 progressbar(done, o.games).c_str(), done, o.games, t.positions,
                 s > 0 ? static_cast<double>(t.positions) / s : 0.0);
    std::fflush(stderr);
}

// One thread of games: its own search (made when it first has a game to play), the networks
// shared with the others.
void worker(const Options& o, std::atomic<long>& next, Tally& t) {
    std::unique_ptr<Search> search;
    for (;;) {
        // Each number goes to one thread, so no two write the same record. With --first 100
        // --games 3 the games are 100, 101 and 102, and each thread leaves on drawing 103 or more.
        const long n = next.fetch_add(1);
        if (n >= o.first + o.games || stopflag.raised()) return;
        const std::string path = recordpath(o, n);
        // Lets the same command resume a stopped run: finished games are only counted. A thread
        // that finds nothing left to play never builds a search.
        if (std::filesystem::exists(path)) {
            std::lock_guard<std::mutex> l(t.lock);
            ++t.skipped;
            progress(o, t);
            continue;
        }
        if (!search) {
            search = std::make_unique<Search>();
            search->start();
        }
        const SelfplayGame g = selfplaygame(*search, o.play, n, &stopflag);
        // Nothing is written for a game cut short, so its number stays free for a later run and
        // main counts it as missing.
        if (!g.complete) return; // stopped
        // The file is written before the lock is taken, so a slow disk does not hold up the other
        // threads' tallies.
        const bool written = writewhole(path, selfplaykif(g));
        std::lock_guard<std::mutex> l(t.lock);
        if (!written) {
            std::fprintf(stderr, "\nkelmo-selfplay: cannot write %s\n", path.c_str());
            failed.store(true);
            stopflag.raise();
            return;
        }
        ++t.played;
        t.positions += static_cast<long>(g.plies.size());
        progress(o, t);
    }
}

// "kelmo-selfplay <build-id> weights <sha256>" for the weight files progdir holds.
int version() {
    // Nothing is put between folder and file name, so the separator has to be part of one of the
    // two strings.
    const std::string files[] = {progdir + POLICY_FILE, progdir + VALUE_FILE};
    std::string hex, failedfile;
    if (!sha256files(files, 2, hex, failedfile)) {
        std::fprintf(stderr, "kelmo-selfplay: cannot read %s\n", failedfile.c_str());
        return 1;
    }
    std::printf("kelmo-selfplay %s weights %s\n", KELMO_BUILD_ID, hex.c_str());
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    Options o;
    if (!parseargs(argc, argv, o)) {
        std::fputs(USAGE, stderr);
        return 2;
    }
    // Set before version(), which builds the weight files' names from it.
    progdir = o.weights.empty() ? exedir() : weightsdir(o.weights);
    if (o.version) return version();

    // The search's key tables and rollouts draw from the process's source.
    seedrand(static_cast<uint32_t>(o.play.seed * 1000003ULL + static_cast<uint64_t>(o.first)));
    // The thread that asks for an evaluation works too, so H threads mean H - 1 helpers:
    // --eval-threads 1 gives none. Zero leaves the pool's default.
    if (o.evalthreads > 0) setpoolhelpers(o.evalthreads - 1);
    // Each search of a game meets much of the previous one's tree: the networks' answers for
    // the positions of the last few searches of every game at once are kept.
    NNsetcache(static_cast<size_t>(std::min<long>(o.parallel, o.games)) * 65536);
    // Both networks are set up on this thread, before the workers that share them start.
    NNinit_6026_cpu();
    NNinit_6201C_cpu();
    std::error_code ec;
    // The error code keeps a failure from throwing; the folder test below decides, so a folder
    // that already exists is fine.
    std::filesystem::create_directories(o.out, ec);
    if (!std::filesystem::is_directory(o.out)) {
        std::fprintf(stderr, "kelmo-selfplay: cannot make the folder %s\n", o.out.c_str());
        return 1;
    }
    // Until here Ctrl-C ends the program at once. From here on it only raises the flag, and the
    // run still joins its threads and prints its totals.
    std::signal(SIGINT, onsignal);
    std::signal(SIGTERM, onsignal);

    Tally t;
    std::atomic<long> next{o.first};
    std::vector<std::thread> threads;
    const long g = std::min<long>(o.parallel, o.games);
    // std::thread copies its arguments unless they are wrapped, and neither the atomic nor the
    // tally's mutex can be copied. The references stay valid because main joins before these
    // locals go.
    for (long i = 0; i < g; ++i)
        threads.emplace_back(worker, std::cref(o), std::ref(next), std::ref(t));
    for (std::thread& th : threads) th.join();

    // Counted from the folder and not from the tally, so games never started after a stop are
    // included and make the exit code 1.
    long missing = 0;
    for (long n = o.first; n < o.first + o.games; ++n)
        missing += !std::filesystem::exists(recordpath(o, n));
    const double s = t.seconds();
    std::fprintf(stderr, "\n");
    std::printf("%ld games played in %.1f s (%ld already there)%s; %ld positions, %.2f a second\n",
                t.played, s, t.skipped, stopflag.raised() ? ", stopped" : "", t.positions,
                s > 0 ? static_cast<double>(t.positions) / s : 0.0);
    return failed.load() || missing ? 1 : 0;
}
