// The speed-up of the thread pool on pure arithmetic: the multiply-add loop on one thread, then on 1..N
// threads through ParallelFor (each index one share of the same size), in the same run. The last lines
// give GFlop/s on N threads over GFlop/s on one: the ceiling for any compute-bound parallel phase.
#include <benchmark/benchmark.h>

#include <map>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "Format.h"
#include "PicFma.h"
#include "PoolThreads.h"

namespace {

constexpr int64_t IterationsParIndex = int64_t{1} << 21;

void CompteFlops(benchmark::State& state, int64_t indexes) {
    state.counters["GFlop"] = benchmark::Counter(static_cast<double>(state.iterations()) *
                                                     static_cast<double>(indexes * IterationsParIndex) *
                                                     static_cast<double>(FlopsParIterationPicFma) * 1e-9,
                                                 benchmark::Counter::kIsRate);
}

void BM_PicFmaUnThread(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(BouclePicFma(IterationsParIndex));
    CompteFlops(state, 1);
}
BENCHMARK(BM_PicFmaUnThread)->UseRealTime()->Unit(benchmark::kMillisecond);

// One index per thread, range(0) threads: ideally the same time as one thread alone.
void BM_PicFmaParallelFor(benchmark::State& state) {
    const int threads = static_cast<int>(state.range(0));
    TPoolThreads& pool = ProcThreadPool();
    std::vector<double> resultats(static_cast<std::size_t>(threads));
    for (auto _ : state) {
        pool.ParallelFor(
            [&](int64_t i) { resultats[static_cast<std::size_t>(i)] = BouclePicFma(IterationsParIndex); }, 0,
            threads - 1, threads);
        benchmark::DoNotOptimize(resultats.data());
    }
    CompteFlops(state, threads);
}

void NombresDeThreads(benchmark::internal::Benchmark* b) {
    const int n = NombreProcesseurs();
    for (int t = 1; t < n; t *= 2)
        b->Arg(t);
    b->Arg(n);
}
BENCHMARK(BM_PicFmaParallelFor)->Apply(NombresDeThreads)->UseRealTime()->Unit(benchmark::kMillisecond);

// The console report, followed by each ParallelFor's GFlop/s over the one-thread reference.
class TRapportAcceleration : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& r : runs) {
            const auto c = r.counters.find("GFlop");
            if (r.error_occurred || c == r.counters.end())
                continue;
            // With repetitions, the median stands for the benchmark.
            if (r.aggregate_name == "median")
                Medianes.insert(r.run_name.str());
            if (r.aggregate_name == "median" ||
                (r.aggregate_name.empty() && !Medianes.count(r.run_name.str())))
                GFlops[r.run_name.str()] = c->second.value;
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        const auto reference = GFlops.find("BM_PicFmaUnThread/real_time");
        if (reference == GFlops.end() || reference->second <= 0)
            return;
        auto& sortie = GetOutputStream();
        sortie << "Reference, one thread: " << FormatFixe(reference->second, 0, 1) << " GFlop/s\n";
        for (const auto& [nom, valeur] : GFlops)
            if (nom != reference->first)
                sortie << "Speed-up " << nom << ": " << FormatFixe(valeur / reference->second, 0, 2) << '\n';
    }

private:
    std::map<std::string, double> GFlops;
    std::set<std::string> Medianes;
};

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    TRapportAcceleration rapport;
    benchmark::RunSpecifiedBenchmarks(&rapport);
    benchmark::Shutdown();
    return 0;
}
