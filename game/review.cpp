/*
 * Rates the positions of a recorded game with the exact solver or a search, then turns the
 * differences between neighbouring ratings into losses and a short list of mistakes. start copies
 * the game and hands run to the inspection activity; run stores each rating under m_ and then
 * calls the listener. running_ is true from start until run's last step, and stop waits on idle_
 * for it to clear. Ratings are kept from black's side and turned to the mover's only when compared
 * or worded.
 */
#include "game/review.h"

#include <algorithm>
#include <cassert>
#include <cstdio>

#include "board/rules.h"
#include "endgame/solve.h"
#include "game/activity.h"
#include "report/report.h"

ReviewOptions::ReviewOptions()
    : playouts(500), exactfrom(ENDGAME_FROM), solvenodes(ENDGAME_NODES) {}

namespace {

// Black's chance from an exact result: a win is certain, a draw half.
double chanceof(int margin) { return margin > 0 ? 1.0 : margin < 0 ? 0.0 : 0.5; }

// A side's view of black's figures.
double chancefor(int k, double blackchance) { return k == BLACK ? blackchance : 1.0 - blackchance; }
int marginfor(int k, int blackmargin) { return k == BLACK ? blackmargin : -blackmargin; }

const char* sidename(int k) { return k == BLACK ? "黒" : "白"; }

} // namespace

// Ply i lies between evals i and i + 1, hence one rating more than plies. If white moves and
// black's chance goes from 0.40 to 0.55, white's falls from 0.60 to 0.45, a loss of 0.15.
std::vector<PlyLoss> plylosses(const GameHistory& h, const std::vector<PositionEval>& evals) {
    assert(evals.size() == h.plies.size() + 1);
    std::vector<PlyLoss> out(h.plies.size());
    for (size_t i = 0; i < h.plies.size(); ++i) {
        const PositionEval& a = evals[i];
        const PositionEval& b = evals[i + 1];
        PlyLoss& l = out[i];
        // A review stopped or still under way leaves such plies unknown, and mistakes passes over
        // them.
        if (!a.done || !b.done) continue;
        l.known = true;
        if (h.plies[i].pos == 0) continue; // a pass is forced: no choice, no loss
        const int k = h.plies[i].colour;
        // Two separate searches may disagree, so this can come out negative; such a ply has no
        // weight as a mistake.
        l.chance = chancefor(k, a.chance) - chancefor(k, b.chance);
        l.weight = l.chance / MISTAKE_CHANCE;
        if (a.exact && b.exact) {
            l.exact = true;
            l.discs = marginfor(k, a.margin) - marginfor(k, b.margin);
            // Perfect play keeps the margin: a move can only keep it or give some away.
            assert(l.discs >= 0);
            // The heavier of the two scales counts. A move from +6 to +2 still wins, so its chance
            // loss is 0, and only the 4 discs show what it cost.
            l.weight = std::max(l.weight, static_cast<double>(l.discs) / MISTAKE_DISCS);
        }
    }
    return out;
}

std::vector<size_t> mistakes(const std::vector<PlyLoss>& losses) {
    std::vector<size_t> plies;
    for (size_t i = 0; i < losses.size(); ++i)
        if (losses[i].known && losses[i].weight >= 1.0) plies.push_back(i);
    // The heaviest first (the earlier of equals), then the few kept in the order played.
    std::stable_sort(plies.begin(), plies.end(),
                     [&](size_t a, size_t b) { return losses[a].weight > losses[b].weight; });
    if (plies.size() > MISTAKES_SHOWN) plies.resize(MISTAKES_SHOWN);
    std::sort(plies.begin(), plies.end());
    return plies;
}

// Turn 0 stands for a finished game, where black's margin is turned to the winner's: -12 reads as
// white +12. A best move of 0 is worded as a pass.
std::string evaluationline(const PositionEval& e) {
    if (!e.done) return "";
    char buf[128];
    if (e.turn == 0) {
        const int m = e.margin;
        if (m == 0) return "終局 · 引き分け";
        std::snprintf(buf, sizeof buf, "終局 · %sの勝ち %+d", sidename(m > 0 ? BLACK : WHITE),
                      m > 0 ? m : -m);
        return buf;
    }
    const std::string best = e.best == 0 ? "パス" : squarename(e.best);
    if (e.exact)
        std::snprintf(buf, sizeof buf, "%s %+d 確定 · 最善 %s", sidename(e.turn),
                      marginfor(e.turn, e.margin), best.c_str());
    else
        std::snprintf(buf, sizeof buf, "%s 勝率 %d%% · 最善 %s", sidename(e.turn),
                      static_cast<int>(chancefor(e.turn, e.chance) * 100 + 0.5), best.c_str());
    return buf;
}

// ---- The analysis

GameReview::GameReview() = default;

// run works on this object's members, so they must outlive it.
GameReview::~GameReview() { stop(); }

bool GameReview::start(const GameHistory& h, const ReviewOptions& o, Listener onposition) {
    {
        std::lock_guard<std::mutex> g(m_);
        if (running_) {
            logprint("*** the review is running");
            return false;
        }
        game_ = h;
        options_ = o;
        evals_.assign(h.plies.size() + 1, PositionEval{});
        done_ = 0;
        listener_ = std::move(onposition);
        // Cleared for each review, or the request that ended the last one would end this one at
        // its first position.
        stop_ = false;
        running_ = true;
    }
    // m_ is free by now because run locks it too. If the activity refuses, running_ is taken back
    // below, or stop would wait forever.
    if (startinspection("the review", [this] { run(); })) return true;
    std::lock_guard<std::mutex> g(m_);
    running_ = false;
    idle_.notify_all();
    return false;
}

// Does not wait: run reads the flag between positions.
void GameReview::requeststop() { stop_ = true; }

// The wait releases m_, which run needs to finish. Must not be called from the listener: that runs
// inside run, which would then wait for itself.
void GameReview::stop() {
    std::unique_lock<std::mutex> lk(m_);
    stop_ = true;
    idle_.wait(lk, [this] { return !running_; });
}

bool GameReview::running() const {
    std::lock_guard<std::mutex> g(m_);
    return running_;
}

GameHistory GameReview::game() const {
    std::lock_guard<std::mutex> g(m_);
    return game_;
}

size_t GameReview::total() const {
    std::lock_guard<std::mutex> g(m_);
    return evals_.size();
}

size_t GameReview::done() const {
    std::lock_guard<std::mutex> g(m_);
    return done_;
}

std::vector<PositionEval> GameReview::evals() const {
    std::lock_guard<std::mutex> g(m_);
    return evals_;
}

PositionEval GameReview::evaluate(const GamePosition& at) {
    PositionEval e;
    e.done = true;
    const Board& b = at.board;
    if (gameover(b)) {
        e.exact = true;
        e.margin = finaldiff(discdiff(b), emptycount(b));
        e.chance = chanceof(e.margin);
        return e;
    }
    e.turn = at.turn;
    // An exactfrom of 0 switches the solver off. The window of -64 to 64 spans every possible
    // margin, so a complete score is exact and not a bound; a solve that hits the node limit falls
    // through to the search.
    if (options_.exactfrom > 0 && emptycount(b) <= options_.exactfrom) {
        const EndResult r = endsolve(b, at.turn, -64, 64, options_.solvenodes);
        if (r.complete) {
            e.exact = true;
            e.margin = marginfor(at.turn, r.score);
            e.chance = chanceof(e.margin);
            e.best = r.move;
            return e;
        }
    }
    // A side without a move passes: the search looks at the same board with the other side
    // to move.
    const int k = hasmove(b, at.turn) ? at.turn : macroinv(at.turn);
    // The move comes back here, but its value arrives in last_ through the reporter that run
    // installed.
    const Pos m = search_->search(SearchRoot{b, k, at.moveno}, false);
    // The chosen move's value for k; a proven result lies beyond 0..1.
    const double v = std::clamp(last_.value, 0.0, 1.0);
    e.chance = chancefor(k, v);
    // After a pass the found move belongs to the other side, so best is not set from it.
    if (k == at.turn) e.best = m;
    return e;
}

void GameReview::run() {
    // The search is made on the first review and kept for later ones.
    if (!search_) {
        search_ = std::make_unique<Search>();
        search_->setreporter({{}, [this](const SearchSummary& s) { last_ = s; }});
        search_->start();
    }
    // Nobody else changes them while running_ holds.
    search_->limitsetting = options_.playouts;
    const GameHistory h = game();
    const size_t n = h.plies.size() + 1;
    statusprint("Review 0/%zu", n);
    bool stopped = false;
    for (size_t i = 0; i < n; ++i) {
        if (stop_ || stoprequested()) {
            stopped = true;
            break;
        }
        // Evaluated without m_, so that readers of the progress are not held up for a whole
        // search.
        const PositionEval e = evaluate(positionafter(h, i));
        {
            std::lock_guard<std::mutex> g(m_);
            evals_[i] = e;
            done_ = i + 1;
        }
        // Called with m_ released, so the listener may use the locking getters.
        if (listener_) listener_(i, e);
        statusprint("Review %zu/%zu", i + 1, n);
    }
    if (stopped) statusprint("%s", ""); // the progress of a review that has ended says nothing
    // This must stay the last step: once running_ is false and m_ is free, a waiting destructor
    // goes on and the members are gone.
    std::lock_guard<std::mutex> g(m_);
    running_ = false;
    idle_.notify_all();
}
