// The pair table as the opening builds it (sized, then every pair marked) for 16384 photographs: one bit
// per cell filled word by word, against the byte per cell it replaced, in the same run. The bits must
// be at least twice as fast (they move 8 times less memory).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "RapportTemps.h"
#include "ligaptmain.h"

namespace {

void BM_MarqueToutBits(benchmark::State& state) {
    const auto n = static_cast<int32_t>(state.range(0));
    for (auto _ : state) {
        TAssemblage a;
        a.Dimensionne(n);
        a.MarqueTout();
        benchmark::DoNotOptimize(a.Lit(n - 1, 0));
    }
}
BENCHMARK(BM_MarqueToutBits)->Arg(16384)->Unit(benchmark::kMillisecond);

// The reference: one byte per cell.
void BM_MarqueToutOctets(benchmark::State& state) {
    const auto n = static_cast<size_t>(state.range(0));
    for (auto _ : state) {
        std::vector<uint8_t> cases;
        cases.assign(n * n, 0);
        std::fill(cases.begin(), cases.end(), uint8_t{1});
        for (size_t i = 0; i < n; ++i)
            cases[i * n + i] = 0;
        benchmark::DoNotOptimize(cases.data());
    }
}
BENCHMARK(BM_MarqueToutOctets)->Arg(16384)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    return LanceEtVerifie(argc, argv, "BM_MarqueToutOctets/16384", "BM_MarqueToutBits/16384",
                          "Rapport octets/bits", 2);
}
