#include "PoolThreads.h"

#include <thread>

// Placeholder: runs everything on the caller. The real pool replaces it.
struct TPoolThreads::TImpl {
    int Max;
};

TPoolThreads::TPoolThreads(int maxThreads) : Impl(new TImpl{maxThreads < 1 ? 1 : maxThreads}) {}
TPoolThreads::~TPoolThreads() {
    delete Impl;
}
int TPoolThreads::MaxThreadCount() const {
    return Impl->Max;
}
void TPoolThreads::SetMaxThreadCount(int n) {
    Impl->Max = n < 1 ? 1 : n;
}
void TPoolThreads::ParallelFor(const std::function<void(int64_t)>& f, int64_t premier, int64_t dernier, int) {
    for (int64_t i = premier; i <= dernier; ++i)
        f(i);
}
int NombreProcesseurs() {
    return static_cast<int>(std::thread::hardware_concurrency());
}
TPoolThreads& ProcThreadPool() {
    static TPoolThreads pool(NombreProcesseurs());
    return pool;
}
