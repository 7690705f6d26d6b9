#pragma once
// A network's convolution job pool: a ring of per-square jobs and four workers. The network
// code appends the 64 jobs of one layer, runs the batch and waits until the workers have
// drained the ring; every job gathers its square's 3x3 neighbourhood into a buffer and runs
// the dense kernel over it.
#include <atomic>

#include "platform/critsec.h"
#include "platform/event.h"

struct ConvJob {
    int col;         // output square, 1..8
    int row;         // 1..8
    float* gather;   // a buffer of c_in*k*k floats, or null for the running thread's own
    int k;           // kernel size, 3
    const float* in; // input activations, 64 x c_in, square-major
    int c_in;
    float* out; // the c_out outputs of this square
    int c_out;
    const float* weights; // c_out x (c_in*k*k), gather order
    const float* bias;    // c_out
    int no_relu;
    const float* packed = nullptr; // NNpack's copy of weights, if there is one
    // A residual block's skip input for this square (c_out floats), or null: then each
    // output becomes relu(residual + output), after the kernel.
    const float* residual = nullptr;
};

constexpr int NNANS_SIZE = 10000;
static_assert(NNANS_SIZE <= 0xffff, "a ring slot and a batch's count fit 16 bits");
constexpr int POOL_THREADS = 4;
// The most consecutive jobs of one layer a worker takes at once.
constexpr int POOL_RUN = 4;

struct ConvPool {
    ConvJob NNans[NNANS_SIZE];
    int wr = 0;               // next free slot; the producer's
    int rd = 0;               // next job to run: the end of the last batch once runbatch returns
    int batchrd = 0;          // the read index when the current batch began (ring empty then)
    CriticalSection poollock; // the workers' start-up
    int nthreads = 0;
    int slots = 0; // worker slot counter
    // The running batch, handed out without a lock: claim holds the batch's number (high 32
    // bits) and the offset of its next unclaimed job (low 32); batch holds the batch's number
    // (high 32), its first ring slot (16) and job count (low 16). A thread runs what it claimed
    // with a compare-exchange that still sees its batch's number, from a batch word of that
    // same number.
    std::atomic<unsigned long long> claim{0};
    std::atomic<unsigned long long> batch{0};
    std::atomic<int> finished{0};      // jobs of the running batch done
    std::atomic<bool> complete{false}; // the running batch's last job is done
    std::atomic<bool> sleeping{false}; // the evaluating thread waits on done for it
    AutoEvent* wake[POOL_THREADS] = {};
    AutoEvent* done = nullptr;
    AutoEvent* started = nullptr; // each worker signals once its wake-up event exists
};

// Starts the pool's four workers; returns once all of them wait on their wake-up events.
void poolstart(ConvPool& p);
// Appends one job; a full ring is the fatal error "NNans buffer over\n".
void appendjob(ConvPool& p, const ConvJob& job);
// Wakes the helpers and waits until all jobs appended since the last batch are done; the
// calling thread takes jobs too.
void runbatch(ConvPool& p);
// The workers woken for each batch beside the evaluating thread: one per core but one, at most
// POOL_THREADS (one on a single core), unless set. Several processes on one machine each take
// fewer, so that their evaluations do not fight over the cores. n in 0..POOL_THREADS, or -1 for
// the default; set it between batches (before the first, in a program).
void setpoolhelpers(int n);
int poolhelpers();
// Gathers the job's neighbourhood into its buffer and runs the dense kernel (any thread).
void runjob(const ConvJob& job);
// The same for n <= POOL_RUN jobs of one layer together; the same results as one by one.
void runjobs(const ConvJob* jobs, int n);
