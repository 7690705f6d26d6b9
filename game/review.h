#pragma once
// Reviewing a game with the engine: every position of a game evaluated for black (a winning
// chance from a search of the review's own, the exact final margin where the solver reaches),
// the best move there, what each ply cost the side that played it, and the plies that cost the
// most. The analysis runs as an inspection (game/activity.h: refused while anything runs,
// refusing the other inspections and the tools, stopped by a play command) on its own thread,
// with a Search object of its own, so the default search's tree, book and keys stay as they
// were.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "board/board.h"
#include "game/history.h"
#include "search/search.h"

// How hard each position is looked at.
struct ReviewOptions {
    ReviewOptions();     // the engine's own figures: 500 playouts, the solver from ENDGAME_FROM
    int playouts;        // playouts of each position's search
    int exactfrom;       // the solver from this many empty squares on (0: never)
    uint64_t solvenodes; // the solver's guard per position; past it the search answers
};

// What the engine found in one position of the game.
struct PositionEval {
    bool done = false;   // analysed yet
    int turn = 0;        // the side to move (who passes, when it must); 0 once the game is over
    double chance = 0.5; // black's winning chance, 0..1; an exact result gives 1, 0.5 or 0
    bool exact = false;  // margin holds the result under perfect play
    int margin = 0;      // black's final disc difference, the empty squares to the winner
    Pos best = 0;        // the best move for turn; 0 when turn passes or the game is over
};

// What a ply cost the side that played it (a pass costs nothing).
struct PlyLoss {
    bool known = false; // both positions are analysed
    bool exact = false; // both are exact: discs holds the loss
    double chance = 0;  // the drop of the mover's winning chance (below 0: the search
                        // thought better of the position after the move)
    int discs = 0;      // the drop of the mover's exact margin
    // For ranking: the chance drop in units of MISTAKE_CHANCE, or, between exact positions,
    // the larger of that and the disc drop in units of MISTAKE_DISCS. A mistake from 1 on.
    double weight = 0;
};

constexpr double MISTAKE_CHANCE = 0.10;
constexpr int MISTAKE_DISCS = 4;
constexpr size_t MISTAKES_SHOWN = 3;

// The loss of each ply of h (h.plies.size() entries) from the evaluations of its positions
// (h.plies.size() + 1 entries, some perhaps not done yet).
std::vector<PlyLoss> plylosses(const GameHistory& h, const std::vector<PositionEval>& evals);
// The game's mistakes: the plies of the MISTAKES_SHOWN largest weights of at least 1, in the
// order they were played.
std::vector<size_t> mistakes(const std::vector<PlyLoss>& losses);
// The line under the board for a position: the side to move's winning chance or exact result
// and its best move ("黒 勝率 62% · 最善 f5", "白 +4 確定 · 最善 c4"); "" until analysed.
std::string evaluationline(const PositionEval& e);

class GameReview {
  public:
    // Hears each position as soon as it is analysed, on the review's thread.
    using Listener = std::function<void(size_t position, const PositionEval& eval)>;

    GameReview();
    // Stops a running analysis and waits for it.
    ~GameReview();
    GameReview(const GameReview&) = delete;
    GameReview& operator=(const GameReview&) = delete;

    // Starts analysing the positions of h in order, 0 to the end, as the inspection "the
    // review"; the status line shows the progress ("Review 12/61"). False, with the
    // activities' log line, while anything runs. Call once the networks are loaded.
    bool start(const GameHistory& h, const ReviewOptions& o, Listener onposition = {});
    // Asks the analysis to end after the position it is on; stop() also waits for that.
    void requeststop();
    void stop();
    // True from start until the analysis has ended (finished or stopped).
    bool running() const;
    // The game under review, its positions (plies + 1) and how many are analysed.
    GameHistory game() const;
    size_t total() const;
    size_t done() const;
    // A copy of the evaluations so far (total() entries).
    std::vector<PositionEval> evals() const;

  private:
    void run();
    PositionEval evaluate(const GamePosition& at);

    mutable std::mutex m_; // a leaf lock: game_, evals_, done_, running_
    std::condition_variable idle_;
    bool running_ = false;
    std::atomic<bool> stop_{false};
    GameHistory game_;
    ReviewOptions options_;
    std::vector<PositionEval> evals_;
    size_t done_ = 0;
    Listener listener_;
    // Made and started by the first review, on its thread; used by the review's thread alone.
    std::unique_ptr<Search> search_;
    SearchSummary last_{}; // the latest search's summary, from its reporter
};
