#include "search/playout.h"

#include <cassert>
#include <cmath>
#include <mutex>

#include "board/rules.h"
#include "nn/value.h"
#include "search/rollout.h"
#include "search/search.h"

namespace {

// Gives c its value-network value for the position b after its move, opp to move: the first
// playout to get there runs the network; one that comes while it runs waits for that value
// (the same it would compute) instead of running the network again on the same position.
void evaluate(MCchild& c, const Board& b, int opp) {
    std::atomic_ref<uint8_t> state(c.evaluated);
    uint8_t seen = state.load(std::memory_order_acquire);
    if (seen == EVALUATED) return;
    if (seen == UNEVALUATED &&
        state.compare_exchange_strong(seen, EVALUATING, std::memory_order_acquire)) {
        wr(c.nnvalue, NNvalue(b, opp));
        state.store(EVALUATED, std::memory_order_release);
        state.notify_all();
        return;
    }
    while (seen != EVALUATED) {
        state.wait(seen, std::memory_order_acquire);
        seen = state.load(std::memory_order_acquire);
    }
}

#ifndef NDEBUG
// The backup's bookkeeping, under the tree's lock: every playout through the node is in an
// open move's count or in uncounted, and every count is a visit count or the proof mark.
bool balanced(const MCnode& node) {
    long sum = node.uncounted;
    for (int i = 0; i < node.nchildren; ++i) {
        const int c = node.children[i].count;
        if (c < 0 && c != PROVEN_COUNT) return false;
        if (c > 0) sum += c;
    }
    return node.visits >= 0 && node.uncounted >= 0 && sum == node.visits;
}
#endif

} // namespace

void Search::notedepth(int depth) {
    int seen = maxdepth.load(std::memory_order_relaxed);
    while (depth > seen &&
           !maxdepth.compare_exchange_weak(seen, depth, std::memory_order_relaxed)) {
    }
}

// The ended game on b for k, who is to move: proven either way, or a draw's even chance.
double Search::decided(const Board& b, int k) {
    const int d = discdiff(b);
    if (d == 0) return 0.5;
    endcount.fetch_add(1, std::memory_order_relaxed);
    return (k == BLACK ? d > 0 : d < 0) ? PLAYOUT_WON : PLAYOUT_LOST;
}

double Search::playout(Board& b, int k, int depth, bool prevpass) {
    notedepth(depth);
    if (depth > MC_MAXDEPTH) return MCrollout(b, k);
    const int opp = macroinv(k);
    MCnode* node = *tree.lookup(b, k, depth, root.moveno);

    // Selection by PUCT over the node's moves, in prior order; ties keep the earlier move.
    const int n = node->nchildren;
    assert(n >= 0 && n <= 64);
    const double rootvisits = std::sqrt(static_cast<double>(rd(node->visits)));
    MCchild* best = nullptr;
    double bestscore = -10000.0;
    for (int i = 0; i < n; ++i) {
        MCchild& c = node->children[i];
        assert(isplaying(c.pos)); // prior is indexed by it
        const int visits = rd(c.count);
        const float value = rd(c.value);
        if (visits < 0) {    // proven: never selected
            if (value > 0) { // the mover has a proven winning move
                endcount.fetch_add(1, std::memory_order_relaxed);
                return PLAYOUT_WON;
            }
            continue;
        }
        const double score = rootvisits * node->prior[c.pos] / (visits + 1) + value;
        if (score > bestscore) {
            best = &c;
            bestscore = score;
        }
    }
    assert(!best || (best >= node->children && best < node->children + n));
    bool pass = false;
    if (!best) {
        if (n > 0) { // every move is a proven loss
            endcount.fetch_add(1, std::memory_order_relaxed);
            return PLAYOUT_LOST;
        }
        pass = true;
    } else {
        putstone(b, k, best->pos);
        if (root.moveno >= 8) evaluate(*best, b, opp);
    }
    if (pass && prevpass) return decided(b, k);

    double v;
    if (pass || rd(best->count) >= expand + 1)
        v = 1.0 - playout(b, opp, depth + 1, pass);
    else if (std::atomic_ref<uint8_t>(best->evaluated).load(std::memory_order_acquire) == EVALUATED)
        v = k == BLACK ? rd(best->nnvalue) : 1.0 - rd(best->nnvalue);
    else
        v = 1.0 - MCrollout(b, opp);

    // The backup. A proven result marks the move and goes up as a plain win or loss (one level
    // up, the proof is seen in this node's moves instead); at a pass, with no move to mark, it
    // goes up as it came. A playout that no open move's count keeps (a proof takes the move's
    // count with it; a pass, or a move another thread proved meanwhile, has none) is uncounted.
    std::lock_guard<std::mutex> g(tree.lock);
    assert(balanced(*node));
    wr(node->visits, node->visits + 1);
    const bool open = best && best->count >= 0;
    if (best && (v > PLAYOUT_PROVEN || v < -PLAYOUT_PROVEN)) {
        node->uncounted += (open ? best->count : 0) + 1;
        wr(best->count, PROVEN_COUNT);
        wr(best->value, v > 0 ? PROVEN_WIN : PROVEN_LOSS);
        assert(balanced(*node));
        return v > 0 ? 1.0 : 0.0;
    }
    if (open) {
        wr(best->count, best->count + 1);
        best->total += v;
        wr(best->value, static_cast<float>(best->total / best->count));
    } else {
        ++node->uncounted;
    }
    assert(balanced(*node));
    return v;
}
