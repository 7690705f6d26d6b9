#pragma once
// A memo of the networks' answers by exact position, for a program that evaluates the same
// positions again and again: in self-play each search of a game meets much of the tree of the
// search before it, which it has emptied. A hit gives the very answer the network would (the
// key is the whole position, and an evaluation depends on nothing else); only evaluations
// actually run count in NNvaluecount and NNpolicycount. Off unless sized.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "board/board.h"

// Sizes both memos (entries each, rounded up to a power of two; 0 turns them off and empties
// them). Called before the evaluations begin.
void NNsetcache(size_t entries);

// A position exactly: each colour's discs by square, and the side to move.
struct EvalKey {
    uint64_t black = 0, white = 0;
    int k = 0;
    bool operator==(const EvalKey&) const = default;
};
EvalKey evalkey(const Board& b, int k);

// A direct-mapped table of answers T; a new answer replaces whatever its slot held.
template <class T> class EvalCache {
  public:
    void resize(size_t entries) {
        std::lock_guard<std::mutex> g(lock_);
        size_t n = entries ? 1 : 0;
        while (n && n < entries) n *= 2;
        slots_.assign(n, Slot{});
    }
    // Forgets every answer (new weights), keeping the size.
    void clear() {
        std::lock_guard<std::mutex> g(lock_);
        std::fill(slots_.begin(), slots_.end(), Slot{});
    }
    bool find(const EvalKey& key, T& out) {
        std::lock_guard<std::mutex> g(lock_);
        if (slots_.empty()) return false;
        const Slot& s = slots_[index(key)];
        if (!s.used || !(s.key == key)) return false;
        out = s.answer;
        return true;
    }
    void store(const EvalKey& key, const T& answer) {
        std::lock_guard<std::mutex> g(lock_);
        if (slots_.empty()) return;
        slots_[index(key)] = Slot{key, answer, true};
    }

  private:
    struct Slot {
        EvalKey key;
        T answer;
        bool used = false;
    };
    size_t index(const EvalKey& key) const {
        uint64_t h = key.black * 0x9e3779b97f4a7c15ULL ^ key.white * 0xc2b2ae3d27d4eb4fULL ^
                     static_cast<uint64_t>(key.k);
        h ^= h >> 29;
        h *= 0xbf58476d1ce4e5b9ULL;
        h ^= h >> 32;
        return static_cast<size_t>(h) & (slots_.size() - 1);
    }
    std::mutex lock_;
    std::vector<Slot> slots_;
};

// A policy answer: NNpolicy's two arrays.
struct PolicyAnswer {
    int8_t pos[64];
    float prob[64];
};

extern EvalCache<float>& valuecache;
extern EvalCache<PolicyAnswer>& policycache;
