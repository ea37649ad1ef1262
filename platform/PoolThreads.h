#pragma once
// The process-wide thread pool and its parallel-for.
//
// ParallelFor(f, premier, dernier): runs f(i) for every i in premier..dernier.
//  - a last index below the first runs nothing;
//  - every index runs exactly once; index `premier` is taken before any other and runs on the calling
//    thread, as the first index that thread runs;
//  - at most MaxThreadCount threads work at once, the caller counted: the next indexes go one to each
//    pool thread, and a further index runs on the first thread to finish (the caller included);
//  - returns when every started index has finished;
//  - an exception raised by an index is raised again on the caller once nothing runs any more (one of
//    them when several raise); indexes not yet started are then skipped;
//  - with one index, or a maximum below 2, everything runs on the caller in increasing order.
//
// The pool's threads are created at first need and kept for later calls; idle ones sleep. Calls from
// several threads at once, and a call from inside an index, are safe and cannot deadlock: the caller
// always runs indexes itself, takes back the indexes meant for pool threads that have not joined by the
// time it has nothing else to do, and only waits for those that have joined, so a call makes progress
// even when every pool thread is busy elsewhere. The maximum then holds per call, not for the process
// as a whole.
#include <cstdint>
#include <functional>

class TPoolThreads {
public:
    // maxThreads below 1 counts as 1. No thread is created yet.
    explicit TPoolThreads(int maxThreads);
    // Stops and joins the pool threads. No ParallelFor may be under way.
    ~TPoolThreads();
    TPoolThreads(const TPoolThreads&) = delete;
    TPoolThreads& operator=(const TPoolThreads&) = delete;

    int MaxThreadCount() const;
    // Below 1 counts as 1. A call already under way keeps the maximum it started with.
    void SetMaxThreadCount(int n);

    // limite: at most that many threads (0 or less: MaxThreadCount; above it: MaxThreadCount).
    void ParallelFor(const std::function<void(int64_t)>& f, int64_t premier, int64_t dernier, int limite = 0);

    // Inside an index: true once another index of the same call has raised, so that long work may stop
    // early (its result would be dropped). False outside any index, and in the single-thread case.
    static bool IndexInterrompu();

private:
    struct TImpl;
    TImpl* Impl;
};

// The number of processors this process may run on (its CPU affinity), at least 1.
int NombreProcesseurs();

// The global pool, created at first use with MaxThreadCount = NombreProcesseurs().
TPoolThreads& ProcThreadPool();
