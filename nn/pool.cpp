#include "nn/pool.h"

#include <immintrin.h>

#include <algorithm>
#include <cassert>
#include <chrono>
#include <mutex>
#include <thread>

#include "nn/dense.h"
#include "nn/transpose.h"
#include "platform/thread.h"
#include "report/report.h"

// The claim protocol. Only the evaluating thread (the one holding the network's evaluation
// lock) appends jobs and calls runbatch; it alone moves wr, rd and batchrd. A batch's jobs pass
// through these states, and only the named thread moves them on:
//   appended   written into the ring by the evaluating thread, visible to nobody else yet;
//   published  runbatch stores finished = 0, complete = false and batch (the next batch number,
//              first slot, count), then claim = (that number, offset 0) with release: a thread
//              that loads claim with acquire sees the jobs and batch as written. Between the two
//              stores claim still names the previous batch, wholly claimed; a thread that read
//              claim before and batch after sees two numbers and claims nothing (with the
//              previous offset and the new count it would take the new jobs unpublished);
//   claimed    a run of up to POOL_RUN unclaimed jobs belongs to the one thread (a worker or the
//              evaluating thread) whose compare-exchange moved claim's offset past it while claim
//              still named its batch; a thread holding an older batch's claim value fails and
//              reloads, and batch numbers only grow, so no run is claimed twice;
//   finished   the claimant adds the run's size to finished (acq_rel); the thread whose add
//              reaches count stores complete, and sets done only if the evaluating thread has
//              said it sleeps. The acq_rel chain on finished hands every run's outputs to it.
//   free       the evaluating thread sees complete (acquire), so every output is written and no
//              thread reads the slots any more; it then moves rd and batchrd to wr.
// A batch is published only after the previous one is complete, so at most one batch has
// unclaimed jobs at any time, and a late worker finds the offset at the count and goes back to
// sleep.
namespace {

inline int ringnext(int i) { return i + 1 == NNANS_SIZE ? 0 : i + 1; }

// Jobs of one layer: the same input, weights and shape, so one kernel call can serve them.
bool samelayer(const ConvJob& a, const ConvJob& b) {
    return a.in == b.in && a.weights == b.weights && a.bias == b.bias && a.k == b.k &&
           a.c_in == b.c_in && a.c_out == b.c_out && a.no_relu == b.no_relu && a.packed == b.packed;
}

inline unsigned batchno(unsigned long long claim) { return static_cast<unsigned>(claim >> 32); }

// Claims runs of up to POOL_RUN jobs of the running batch until none is left, and runs them;
// returns the number of the batch it saw last.
unsigned drain(ConvPool* p) {
    for (;;) {
        unsigned long long c = p->claim.load(std::memory_order_acquire);
        unsigned long long b;
        int off, count;
        do {
            b = p->batch.load(std::memory_order_relaxed);
            // The next batch's word is stored before its claim: a word of another number means
            // claim still names a batch that is wholly claimed, so there is nothing to take.
            if (batchno(b) != batchno(c)) return batchno(c);
            off = static_cast<int>(c & 0xffffffffu);
            count = static_cast<int>(b & 0xffffu);
            if (off >= count) return batchno(c);
            // Fails, and reloads c, once another thread has claimed or a new batch began.
        } while (!p->claim.compare_exchange_weak(c, c + POOL_RUN, std::memory_order_acquire,
                                                 std::memory_order_acquire));
        // The compare-exchange saw this batch's jobs still unclaimed, and b is this batch's.
        const int first = static_cast<int>(b >> 16 & 0xffffu);
        const int n = count - off < POOL_RUN ? count - off : POOL_RUN;
        assert(first >= 0 && first < NNANS_SIZE && count <= NNANS_SIZE && n > 0);
        ConvJob run[POOL_RUN];
        for (int i = 0; i < n; ++i) run[i] = p->NNans[(first + off + i) % NNANS_SIZE];
        // Consecutive jobs of one layer share every weight load.
        for (int i = 0, j; i < n; i = j) {
            for (j = i + 1; j < n && samelayer(run[j], run[i]);) ++j;
            runjobs(run + i, j - i);
        }
        // The batch ends with its last job, not when every worker has looked: a worker that
        // wakes late finds nothing to claim and sleeps again.
        // Only a sleeping evaluating thread needs the event: setting it while that thread
        // looks at it would make the two meet on the event's lock.
        const int done = p->finished.fetch_add(n, std::memory_order_acq_rel) + n;
        assert(done <= count); // a run finished twice
        if (done == count) {
            p->complete.store(true, std::memory_order_seq_cst);
            if (p->sleeping.load(std::memory_order_seq_cst)) p->done->set();
        }
    }
}

// Waits up to SPIN_US for what while keeps false, without sleeping: the next layer's batch
// follows within microseconds, and a thread that sleeps takes tens of them to wake again. In a
// search the next evaluation, on another thread, follows within tens of microseconds: long
// enough a wait keeps the helpers awake across that hand-over too.
constexpr int SPIN_US = 400;
template <class Pred> bool spin(Pred until) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::microseconds(SPIN_US);
    for (int i = 0;; ++i) {
        if (until()) return true;
        _mm_pause();
        if (i % 64 == 63) {
            if (std::chrono::steady_clock::now() > end) return false;
            // A thread just woken on this core (the search's next evaluating thread, say)
            // gets it now, not when the scheduler would take it from a thread that only waits.
            std::this_thread::yield();
        }
    }
}

void NNworker(ConvPool* p) {
    int slot;
    AutoEvent* wake = new AutoEvent; // lives as long as the process, like the worker
    {
        std::lock_guard<CriticalSection> g(p->poollock);
        slot = p->slots++;
        p->wake[slot] = wake;
    }
    p->started->set();
    for (;;) {
        wake->wait();
        // After a batch, stay a moment for the next before sleeping (its wake-up signal, left
        // set, then finds nothing to claim).
        for (;;) {
            const unsigned seen = drain(p);
            if (!spin([&] { return batchno(p->claim.load(std::memory_order_relaxed)) != seen; }))
                break;
        }
    }
}

} // namespace

void poolstart(ConvPool& p) {
    p.nthreads = POOL_THREADS;
    p.done = new AutoEvent;
    p.started = new AutoEvent;
    ConvPool* pp = &p;
    for (int i = 0; i < p.nthreads; ++i) startthread([pp] { NNworker(pp); });
    // A batch must not be issued before every worker has its wake-up event. Signals of an
    // auto-reset event do not add up, so count the workers under the pool lock.
    for (;;) {
        p.started->wait();
        std::lock_guard<CriticalSection> g(p.poollock);
        if (p.slots == p.nthreads) break;
    }
}

namespace {
std::atomic<int> helpersetting{-1}; // -1: one per core but one
} // namespace

void setpoolhelpers(int n) {
    assert(n >= -1 && n <= POOL_THREADS);
    helpersetting.store(n, std::memory_order_relaxed);
}

int poolhelpers() {
    const int n = helpersetting.load(std::memory_order_relaxed);
    if (n >= 0) return n;
    static const int cores = static_cast<int>(std::thread::hardware_concurrency());
    return cores > 1 ? std::min(cores - 1, POOL_THREADS) : 1;
}

void appendjob(ConvPool& p, const ConvJob& job) {
    p.NNans[p.wr] = job;
    p.wr = ringnext(p.wr);
    if (p.wr == p.batchrd) fatalerror("NNans buffer over\n");
}

void runbatch(ConvPool& p) {
    const int count = (p.wr - p.batchrd + NNANS_SIZE) % NNANS_SIZE;
    if (count > 0) {
        p.finished.store(0, std::memory_order_relaxed);
        p.complete.store(false, std::memory_order_relaxed);
        // A new batch number with nothing claimed publishes the jobs and the batch.
        const unsigned next = batchno(p.claim.load(std::memory_order_relaxed)) + 1;
        p.batch.store(static_cast<unsigned long long>(next) << 32 |
                          static_cast<unsigned>(p.batchrd) << 16 | static_cast<unsigned>(count),
                      std::memory_order_relaxed);
        p.claim.store(static_cast<unsigned long long>(next) << 32, std::memory_order_release);
        const int helpers = poolhelpers();
        for (int i = 0; i < helpers; ++i) p.wake[i]->set();
        // The evaluating thread takes runs too instead of sleeping through the batch.
        drain(&p);
        // The helpers' last runs end soon: wait for them awake, and only then asleep. Either
        // the last job's thread sees sleeping and signals, or this thread sees complete; a
        // signal left over from an earlier batch only makes the loop look again.
        if (!spin([&] { return p.complete.load(std::memory_order_acquire); })) {
            p.sleeping.store(true, std::memory_order_seq_cst);
            while (!p.complete.load(std::memory_order_seq_cst)) p.done->wait();
            p.sleeping.store(false, std::memory_order_relaxed);
        }
    }
    p.rd = p.batchrd = p.wr;
}

namespace {

// Any kernel size and channel count: each neighbour's channels go to stride k*k; an
// off-board neighbour's entries are zeros.
void gathergeneral(const ConvJob& job, float* buf) {
    const int k = job.k, h = k / 2, kk = k * k;
    for (int i = 0; i < k; ++i) {
        const int r = job.row + i - h;
        for (int j = 0; j < k; ++j) {
            const int c = job.col + j - h;
            const bool off = r < 1 || r > 8 || c < 1 || c > 8;
            const float* src = off ? nullptr : job.in + (8 * (r - 1) + (c - 1)) * job.c_in;
            float* dst = buf + i * k + j;
            for (int ch = 0; ch < job.c_in; ++ch) dst[ch * kk] = off ? 0.0f : src[ch];
        }
    }
}

constexpr int ZERO_CH = 1024;
alignas(32) const float zerorow[ZERO_CH] = {};

// The 3x3 case with whole blocks of eight channels, as every trunk layer has: eight channels
// of the nine neighbours (an off-board one reads zeros) are transposed in registers, so the
// buffer is written in order, nine floats per channel.
void gather3(const ConvJob& job, float* buf) {
    const float* src[9];
    for (int t = 0; t < 9; ++t) {
        const int r = job.row + t / 3 - 1, c = job.col + t % 3 - 1;
        src[t] = r < 1 || r > 8 || c < 1 || c > 8 ? zerorow
                                                  : job.in + (8 * (r - 1) + (c - 1)) * job.c_in;
    }
    float* dst = buf;
    for (int ch = 0; ch < job.c_in; ch += 8, dst += 72) {
        __m256 v[8];
        for (int t = 0; t < 8; ++t) v[t] = _mm256_loadu_ps(src[t] + ch);
        transpose8(v); // row c: channel ch + c of neighbours 0..7
        for (int c = 0; c < 8; ++c) {
            _mm256_storeu_ps(dst + 9 * c, v[c]);
            dst[9 * c + 8] = src[8][ch + c];
        }
    }
}

void gather(const ConvJob& job, float* buf) {
    if (job.k == 3 && job.c_in % 8 == 0 && job.c_in <= ZERO_CH)
        gather3(job, buf);
    else
        gathergeneral(job, buf);
}

// The running thread's own gather buffers, one per job of a run: written and read again at
// once, they stay in the core's first-level cache, where buffers of every (layer, square)
// would come from far away each time.
constexpr int OWN_GATHER = 9 * 128;
struct alignas(64) OwnGather {
    float buf[POOL_RUN][OWN_GATHER];
};
thread_local OwnGather own;

float* gatherbuffer(const ConvJob& job, int i) {
    if (job.gather) return job.gather;
    if (job.c_in * job.k * job.k > OWN_GATHER) fatalerror("convolution too large for its buffer\n");
    return own.buf[i];
}

void addresidual(const ConvJob& job) {
    if (!job.residual) return;
    for (int o = 0; o < job.c_out; ++o) job.out[o] = relu(job.residual[o] + job.out[o]);
}

} // namespace

void runjob(const ConvJob& job) {
    float* buf = gatherbuffer(job, 0);
    gather(job, buf);
    NNdense(buf, job.c_in * job.k * job.k, job.out, job.c_out, job.weights, job.bias, job.no_relu);
}

void runjobs(const ConvJob* jobs, int n) {
    const float* in[POOL_RUN] = {};
    float* out[POOL_RUN] = {};
    for (int i = 0; i < n; ++i) {
        float* buf = gatherbuffer(jobs[i], i);
        gather(jobs[i], buf);
        in[i] = buf;
        out[i] = jobs[i].out;
    }
    const ConvJob& j = jobs[0];
    NNdensemulti(in, n, j.c_in * j.k * j.k, out, j.c_out, j.weights, j.bias, j.no_relu, j.packed);
    for (int i = 0; i < n; ++i) addresidual(jobs[i]);
}
