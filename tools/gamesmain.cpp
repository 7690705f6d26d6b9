// kelmo-games: games between two GTP engines, written as game records for the import.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>
#include <unistd.h>

#include "board/board.h"
#include "platform/file.h"
#include "tools/cli.h"
#include "tools/games.h"

namespace {

const char* const USAGE =
    "usage: kelmo-games --engine1 COMMAND --engine2 COMMAND [options]\n"
    "  --games N        games to play (default 2); engine 1 is black in even games\n"
    "  --first N        number of the first game (default 0)\n"
    "  --parallel N     games at once (default 1)\n"
    "  --plies N        random plies that open each game (default 4); games 2i and 2i+1 share\n"
    "                   an opening, colours swapped\n"
    "  --openings FILE  openings instead, one line of square names each (\"f5 d6 c3\")\n"
    "  --seed N         the openings' seed (default 1)\n"
    "  --timeout S      seconds an engine may take for one answer (default 60)\n"
    "  --out DIR        where the game records go, DIR/g<number>.kif (default games)\n"
    "  --tree yes       into the import's folder tree instead "
    "(value-net/ケルモ/No12/kif<d>/d<n>.kif)\n"
    "A game whose record exists is not played again, so a stopped run goes on where it was.\n";

// Raised by Ctrl-C or SIGTERM, and by a failure that ends the run. The engines lead process
// groups of their own, so the terminal's Ctrl-C reaches only us: the game in progress is
// stopped, not lost by an engine that the signal ended.
StopRequest stopflag;
// Something failed (an engine that cannot start, a record that cannot be written): the exit
// status says so.
std::atomic<bool> failed{false};

// Does nothing but raise the flag: the workers notice it between games, playgame notices it during
// one, and main still joins them and prints the totals.
void onsignal(int) { stopflag.raise(); }

// engine[1] and engine[2] are used by engine number; slot 0 is unused.
struct Options {
    std::string engine[3];
    long games = 2, first = 0;
    int parallel = 1, plies = 4, timeout = 60;
    unsigned long long seed = 1;
    std::string openings, out = "games";
    bool tree = false;
};

// Options come in pairs, so a last word without a value is refused. A value that number() turns
// down makes its condition false, and the chain then falls through to the final else. The limit on
// timeout matters later: 100000 seconds times 1000 is 100000000 milliseconds, which still fits an
// int.
bool parseargs(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (i + 1 >= argc) return false;
        const char* v = argv[++i];
        long x = 0;
        if (a == "--engine1")
            o.engine[1] = v;
        else if (a == "--engine2")
            o.engine[2] = v;
        else if (a == "--games" && number(v, 1, 10000000, x))
            o.games = x;
        else if (a == "--first" && number(v, 0, 100000000, x))
            o.first = x;
        else if (a == "--parallel" && number(v, 1, 64, x))
            o.parallel = static_cast<int>(x);
        else if (a == "--plies" && number(v, 0, 59, x))
            o.plies = static_cast<int>(x);
        else if (a == "--openings")
            o.openings = v;
        else if (a == "--seed" && number(v, 0, 2000000000, x))
            o.seed = static_cast<unsigned long long>(x);
        else if (a == "--timeout" && number(v, 1, 100000, x))
            o.timeout = static_cast<int>(x);
        else if (a == "--out")
            o.out = v;
        else if (a == "--tree" && (!std::strcmp(v, "yes") || !std::strcmp(v, "no")))
            o.tree = !std::strcmp(v, "yes");
        else
            return false;
    }
    return !o.engine[1].empty() && !o.engine[2].empty();
}

// The record's path of game g.
std::string recordpath(const Options& o, long g) {
    // With the tree, --out is not used and each folder takes 1000 games, both numbers counting
    // from 1: game 0 is kif1/d1.kif and game 1234 is kif2/d235.kif.
    if (!o.tree) return o.out + "/g" + std::to_string(g) + ".kif";
    return "value-net/ケルモ/No12/kif" + std::to_string(g / 1000 + 1) + "/d" +
           std::to_string(g % 1000 + 1) + ".kif";
}

// Writes text to path whole or not at all.
bool writerecord(const std::string& path, const std::string& text) {
    // ec keeps create_directories from throwing and is not read; the result of the write is what
    // the caller gets.
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    return writewhole(path, text);
}

// What the run has done so far, seen from engine 1.
struct Tally {
    // Guards all the fields below while the workers run. main reads them without it, but only
    // after the threads are joined.
    std::mutex lock;
    // played equals wins plus draws plus losses. A forfeit is counted both in forfeits, under the
    // engine at fault, and as a win or loss for engine 1.
    long played = 0, skipped = 0, wins = 0, draws = 0, losses = 0, forfeits[3]{};
    long discs = 0; // engine 1's disc difference, summed over complete games
    double seconds[3]{};
    long moves[3]{};
};

// The caller holds t.lock, which keeps the numbers consistent and the output of two workers apart.
// The line redraws itself with a carriage return, so other messages begin with a line end.
void progress(const Options& o, Tally& t) {
    const long done = t.played + t.skipped;
    std::fprintf(stderr, "\r%s %ld/%ld  engine 1: %ld won, %ld drawn, %ld lost",
                 progressbar(done, o.games).c_str(), done, o.games, t.wins, t.draws, t.losses);
    std::fflush(stderr);
}

// One thread's loop: claim a game number, skip it if its record exists, make sure both engines
// run, play, write, then add to the tally. Each worker has its own pair of engine processes, kept
// from game to game, so only next, the tally and the flags are shared.
void worker(const Options& o, const std::vector<std::vector<Pos>>& openings,
            std::atomic<long>& next, Tally& t) {
    GtpEngine engines[3] = {GtpEngine(""), GtpEngine(o.engine[1]), GtpEngine(o.engine[2])};
    for (;;) {
        // Each number goes to one worker only. next runs past the end, as every worker draws one
        // number too many before it leaves.
        const long g = next.fetch_add(1);
        if (g >= o.first + o.games || stopflag.raised()) return;
        const std::string path = recordpath(o, g);
        // A forfeited game leaves no record, so a later run with the same options plays it again.
        if (std::filesystem::exists(path)) {
            std::lock_guard<std::mutex> l(t.lock);
            ++t.skipped;
            continue;
        }
        // Engines start here, not before the loop, so a run whose records all exist launches none.
        // This is also where an engine stopped after a forfeit comes back.
        for (int e = 1; e <= 2; ++e) {
            std::string what;
            if (!engines[e].running() && !engines[e].start(what)) {
                std::lock_guard<std::mutex> l(t.lock);
                std::fprintf(stderr, "\nkelmo-games: engine %d (%s) cannot start: %s\n", e,
                             o.engine[e].c_str(), what.c_str());
                failed.store(true);
                stopflag.raise();
                return;
            }
        }
        const int e1colour = g % 2 == 0 ? BLACK : WHITE;
        GtpEngine& black = e1colour == BLACK ? engines[1] : engines[2];
        GtpEngine& white = e1colour == BLACK ? engines[2] : engines[1];
        // g / 2 is the same for both games of a pair: with seed 1, games 4 and 5 both draw from
        // 1000005. A file's openings are used in turn and then again, so with three of them games
        // 6 and 7 get the first one.
        const std::vector<Pos> opening =
            openings.empty() ? randomopening(o.plies, o.seed * 1000003ULL +
                                                          static_cast<unsigned long long>(g / 2))
                             : openings[static_cast<size_t>(g / 2) % openings.size()];
        const GameOutcome r = playgame(black, white, opening, o.timeout * 1000, stopflag);
        if (!r.complete && !r.forfeit) return; // stopped
        // Turns the losing colour into an engine number. In an odd game engine 1 is white, so a
        // forfeit by BLACK is engine 2's.
        const int loser = r.forfeit ? (r.forfeit == e1colour ? 1 : 2) : 0;
        bool written = true;
        // Written before the lock is taken, so a slow disk does not hold up the other workers.
        if (r.complete) written = writerecord(path, kiftext(r));
        std::lock_guard<std::mutex> l(t.lock);
        ++t.played;
        // playgame counts by colour, the tally by engine; since colours swap every game, the
        // figures have to be moved across here.
        for (int k = BLACK; k <= WHITE; ++k) {
            const int e = k == e1colour ? 1 : 2;
            t.seconds[e] += r.seconds[k];
            t.moves[e] += r.asked[k];
        }
        if (loser) {
            std::fprintf(stderr,
                         "\ngame %ld: engine %d (%s) %s; it loses this game and is restarted\n", g,
                         loser, o.engine[loser].c_str(), r.why.c_str());
            ++t.forfeits[loser];
            ++(loser == 1 ? t.losses : t.wins);
            // After a timeout a late answer could still arrive and be taken for the reply to the
            // next command, so the process is not used again.
            engines[loser].stop();
        } else {
            // The result is black minus white, so it changes sign when engine 1 is white: -4 then
            // adds 4 to discs and counts as a win.
            const int d = e1colour == BLACK ? r.result : -r.result;
            t.discs += d;
            ++(d > 0 ? t.wins : d < 0 ? t.losses : t.draws);
            // The game stays in the tally although its record is missing. Raising the flag also
            // stops the other workers' games.
            if (!written) {
                std::fprintf(stderr, "\nkelmo-games: cannot write %s\n", path.c_str());
                failed.store(true);
                stopflag.raise();
            }
        }
        progress(o, t);
    }
}

} // namespace

int main(int argc, char** argv) {
    Options o;
    if (!parseargs(argc, argv, o)) {
        std::fputs(USAGE, stderr);
        return 2;
    }
    std::vector<std::vector<Pos>> openings;
    // The whole file is checked before any engine starts, and one bad line ends the run. Blank
    // lines are skipped but still counted, so the number reported is the one an editor shows.
    if (!o.openings.empty()) {
        std::ifstream f(o.openings);
        if (!f) {
            std::fprintf(stderr, "kelmo-games: cannot open %s\n", o.openings.c_str());
            return 1;
        }
        std::string line, what;
        for (int n = 1; std::getline(f, line); ++n) {
            if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
            std::vector<Pos> moves;
            if (!parseopening(line, moves, what)) {
                std::fprintf(stderr, "kelmo-games: %s line %d: %s\n", o.openings.c_str(), n,
                             what.c_str());
                return 1;
            }
            openings.push_back(moves);
        }
        if (openings.empty()) {
            std::fprintf(stderr, "kelmo-games: %s holds no opening\n", o.openings.c_str());
            return 1;
        }
    }
    // Without this, writing to an engine that has died would end the whole program. Ignored, it
    // makes the write fail, and ask() can report that engine alone.
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGINT, onsignal);
    std::signal(SIGTERM, onsignal);

    Tally t;
    std::atomic<long> next{o.first};
    const auto t0 = std::chrono::steady_clock::now();
    std::vector<std::thread> threads;
    // std::thread copies its arguments, so the shared objects are passed by reference; they must
    // outlive the threads, which the joins below ensure.
    for (int i = 0; i < o.parallel; ++i)
        threads.emplace_back(worker, std::cref(o), std::cref(openings), std::ref(next),
                             std::ref(t));
    for (std::thread& th : threads) th.join();
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();

    // Forfeits add nothing to discs, so they are taken out of the divisor too: 10 games with 1
    // forfeit give a mean over 9.
    const long complete = t.wins + t.draws + t.losses - t.forfeits[1] - t.forfeits[2];
    auto real = [](long n) { return static_cast<double>(n); };
    std::fprintf(stderr, "\n");
    std::printf("%ld games played in %.0f s (%ld already there)%s\n", t.played, wall, t.skipped,
                stopflag.raised() ? ", stopped" : "");
    // A draw counts half, and forfeits count in full: 5 won, 2 drawn and 3 lost make 60.0%. Both
    // divisions are guarded for a run that played nothing.
    std::printf("engine 1 (%s): %ld won, %ld drawn, %ld lost: %.1f%%; mean disc difference %+.1f\n",
                o.engine[1].c_str(), t.wins, t.draws, t.losses,
                t.played ? 100.0 * (real(t.wins) + 0.5 * real(t.draws)) / real(t.played) : 0.0,
                complete ? real(t.discs) / real(complete) : 0.0);
    for (int e = 1; e <= 2; ++e)
        std::printf("engine %d: %.3f s a move over %ld moves, %ld games forfeited\n", e,
                    t.moves[e] ? t.seconds[e] / real(t.moves[e]) : 0.0, t.moves[e], t.forfeits[e]);
    // A run stopped by a signal still exits with 0 unless something failed as well.
    return failed.load() ? 1 : 0;
}
