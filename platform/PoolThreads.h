#pragma once
// The process-wide thread pool and its parallel-for.
//
// ParallelFor(f, premier, dernier): runs f(i) for every i in premier..dernier.
//  - a last index below the first runs nothing;
//  - every index runs exactly once, index `premier` first and on the calling thread;
//  - at most MaxThreadCount threads work at once, the caller counted; a further index runs on the first
//    thread to finish (the caller included);
//  - returns when every started index has finished;
//  - an exception raised by an index is raised again on the caller once nothing runs any more (indexes
//    not yet started are then skipped);
//  - with one index, or a maximum below 2, everything runs on the caller in increasing order.
#include <cstdint>
#include <functional>

class TPoolThreads {
public:
    explicit TPoolThreads(int maxThreads);
    ~TPoolThreads();
    TPoolThreads(const TPoolThreads&) = delete;
    TPoolThreads& operator=(const TPoolThreads&) = delete;

    int MaxThreadCount() const;
    void SetMaxThreadCount(int n);

    // limite: at most that many threads (0: MaxThreadCount).
    void ParallelFor(const std::function<void(int64_t)>& f, int64_t premier, int64_t dernier, int limite = 0);

private:
    struct TImpl;
    TImpl* Impl;
};

// The number of processors this process may run on.
int NombreProcesseurs();

// The global pool, created at first use with MaxThreadCount = NombreProcesseurs().
TPoolThreads& ProcThreadPool();
