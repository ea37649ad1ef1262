// Matching of one pair of 10000 x 10000 descriptors: the one-pass kernels against the plain PlusProche
// scans, the kernels' multiply-add rate against the peak rate of their instruction, and the speed-up of
// the matching phase on all workers against that of a plain multiply-add loop.
//
// The descriptors come from the extractor run on two generated textured images when it exists
// (LIGAPT_EXTRACTEUR, else Siftpp_kwz.LINUX beside this program), else from a synthetic generator.
// The summary printed at the end gives every ratio, all measured in this run.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <immintrin.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <fmt/core.h>

#include "Appariement.h"
#include "Descripteurs.h"
#include "DossierTemporaire.h"
#include "FenetreFactice.h"
#include "NoyauDistance.h"
#include "Pgm.h"
#include "PoolThreads.h"
#include "Processus.h"

namespace {

// Keypoints per photograph of the benchmarked pair; it also caps what the extractor may give, and
// half of it (5000) is the fewest accepted from it.
constexpr size_t NbPoints = 10000;

// Keyed by the names Resume looks up; Note keeps only the smallest time, so an iteration slowed by
// other load on the machine does not enter the summary.
std::map<std::string, double> Temps;  // seconds, best of the iterations
// Filled by BM_Noyau and BM_Crete; Resume divides a kernel's rate by the peak of its instruction
// to print a percentage.
std::map<std::string, double> Debits; // multiply-adds per second
// Replaced by Extracteur when it succeeds; shown in the summary's title.
std::string Origine = "synthétiques";

// Best-of: times 0.52, 0.48, 0.50 under one name leave 0.48.
void Note(const std::string& nom, double secondes) {
    auto it = Temps.find(nom);
    if (it == Temps.end() || secondes < it->second)
        Temps[nom] = secondes;
}

// Monotonic seconds as a double; only differences are used, so the clock's epoch does not matter.
double Maintenant() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// ---- descriptors -----------------------------------------------------------------------------------

// 60 % of the second photograph are noisy copies of keypoints of the first, the rest unrelated.
void Synthetiques(std::vector<TDesc>& a, std::vector<TDesc>& b) {
    // Fixed seed: the same descriptors in every run, so times can be compared between runs.
    std::mt19937 g(2024);
    a.clear();
    b.clear();
    for (size_t i = 0; i < NbPoints; ++i)
        a.push_back(Aleatoire(g));
    // A shuffled permutation, so that the copies sit at random places in b and no keypoint of a is
    // copied twice.
    std::vector<size_t> ordre(NbPoints);
    for (size_t i = 0; i < NbPoints; ++i)
        ordre[i] = i;
    std::shuffle(ordre.begin(), ordre.end(), g);
    // i % 5 takes 0..4; 0, 1 and 2 give a copy noised by Bruite at level 8, 3 and 4 an unrelated
    // descriptor, hence 3 in 5.
    for (size_t i = 0; i < NbPoints; ++i)
        b.push_back(i % 5 < 3 ? Bruite(a[ordre[i]], g, 8) : Aleatoire(g));
}

// Textured image: octaves of bilinear value noise.
std::vector<uint8_t> Texture(int l, int h, uint32_t graine, int dx, int dy) {
    // Weighted sum of all octaves, kept in float until the final stretch to 0..255.
    std::vector<float> somme(static_cast<size_t>(l) * static_cast<size_t>(h), 0.0f);
    for (int octave = 0; octave < 6; ++octave) {
        // Grid spacing halves each octave: 256, 128, 64, 32, 16, 8.
        const int pas = 256 >> octave;
        // The same grid for every view (shifts up to 400 pixels): the views then show one scene.
        const int gl = (l + 400) / pas + 3, gh = (h + 400) / pas + 3;
        // The seed depends only on graine and octave, not on the shift, so two views with the same
        // graine read identical grids.
        std::mt19937 g(graine + static_cast<uint32_t>(octave));
        std::uniform_real_distribution<float> u(0.0f, 1.0f);
        std::vector<float> grille(static_cast<size_t>(gl) * static_cast<size_t>(gh));
        for (auto& v : grille)
            v = u(g);
        // 1 / 2^(5 - octave / 2) with integer division: octaves 0-1 weigh 1/32, 2-3 weigh 1/16,
        // 4-5 weigh 1/8, so finer octaves count more.
        const float poids = 1.0f / static_cast<float>(1 << (5 - octave / 2));
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < l; ++x) {
                const float fx = static_cast<float>(x + dx) / static_cast<float>(pas);
                const float fy = static_cast<float>(y + dy) / static_cast<float>(pas);
                const int ix = static_cast<int>(fx), iy = static_cast<int>(fy);
                // fx and fy are never negative here, so the int cast equals floor and tx, ty lie
                // in [0, 1) as bilinear weights.
                const float tx = fx - static_cast<float>(ix), ty = fy - static_cast<float>(iy);
                auto G = [&](int i, int j) {
                    return grille[static_cast<size_t>(j) * static_cast<size_t>(gl) + static_cast<size_t>(i)];
                };
                const float v = (G(ix, iy) * (1 - tx) + G(ix + 1, iy) * tx) * (1 - ty) +
                                (G(ix, iy + 1) * (1 - tx) + G(ix + 1, iy + 1) * tx) * ty;
                somme[static_cast<size_t>(y) * static_cast<size_t>(l) + static_cast<size_t>(x)] += v * poids;
            }
    }
    // Stretches the sum from its own minimum to its maximum so the image uses the full 0..255
    // range.
    const auto [mn, mx] = std::minmax_element(somme.begin(), somme.end());
    std::vector<uint8_t> r(somme.size());
    for (size_t i = 0; i < somme.size(); ++i)
        r[i] = static_cast<uint8_t>(std::lround(255.0f * (somme[i] - *mn) / (*mx - *mn)));
    return r;
}

// Reads a header of two int32: a count that must be at least 1 and a length that must be 128, else
// the result is empty. Each 144-byte record holds the 128 descriptor bytes at offset 16; a short
// read stops the loop and keeps the records read so far.
std::vector<TDesc> LitCles(const std::string& nom) {
    std::vector<TDesc> r;
    std::ifstream f(nom, std::ios::binary);
    int32_t entete[2];
    if (!f.read(reinterpret_cast<char*>(entete), 8) || entete[0] < 1 || entete[1] != 128)
        return r;
    for (int32_t i = 0; i < entete[0]; ++i) {
        char enr[144];
        if (!f.read(enr, 144))
            break;
        TDesc d;
        std::memcpy(d.data(), enr + 16, 128);
        r.push_back(d);
    }
    return r;
}

// Two overlapping views of one textured scene through the extractor; false when it is absent, fails or
// gives too few keypoints.
bool Extracteur(std::vector<TDesc>& a, std::vector<TDesc>& b) {
    const char* env = std::getenv("LIGAPT_EXTRACTEUR");
    // LIGAPT_EXTRACTEUR overrides the build's binary folder.
    const std::string programme = env ? env : std::string(LIGAPT_BIN_DIR) + "/Siftpp_kwz.LINUX";
    // Not executable or absent: the caller falls back to synthetic descriptors.
    if (access(programme.c_str(), X_OK) != 0)
        return false;
    const int l = 2600, h = 2000;
    // Lets the loop write view 0 into a and view 1 into b.
    std::vector<std::vector<TDesc>*> sorties = {&a, &b};
    try {
        const TDossierTemporaire dossier;
        for (int v = 0; v < 2; ++v) {
            const std::string pgm = dossier / fmt::format("vue{}.pgm", v);
            // Same seed 77 for both views; view 1 is shifted by 180 x 120 pixels, within the
            // 400-pixel margin Texture provides, so the two views overlap.
            EcritPgm(pgm, l, h, Texture(l, h, 77, v * 180, v * 120).data());
            // On failure a may already hold keys; Paire then calls Synthetiques, which clears both
            // vectors first.
            if (ExecuteEtAttend(programme, {pgm}) != 0)
                return false;
            *sorties[static_cast<size_t>(v)] = LitCles(dossier / fmt::format("vue{}.key", v));
        }
    } catch (const std::exception&) { // no scratch folder, image not written, extractor not started
        return false;
    }
    // Fewer than 5000 keypoints in either view is judged too few to stand for a real pair.
    if (a.size() < NbPoints / 2 || b.size() < NbPoints / 2)
        return false;
    a.resize(std::min(a.size(), NbPoints));
    b.resize(std::min(b.size(), NbPoints));
    Origine = fmt::format("de l'extracteur ({} x {})", a.size(), b.size());
    return true;
}

// One worker by default; BM_Phase32Couples sets NbProcess itself before each run.
void Remplit(TEtat& etat, const std::vector<std::vector<TDesc>>& photos, const std::vector<IKey>& couples) {
    RemplitPhotos(etat, photos);
    etat.Couples = couples;
    etat.NbCouples = static_cast<int32_t>(couples.size());
    etat.NbProcess = 1;
    etat.NbMin = 1 << 30;
}

// Built once on first call and shared by BM_Balayage, BM_Apparie and BM_Noyau, so all three work
// on the same bytes; every caller calls it before its timed loop, which keeps extraction out of
// the timings.
TEtat& Paire() {
    static TEtat etat;
    static bool pret = false;
    if (!pret) {
        std::vector<TDesc> a, b;
        if (!Extracteur(a, b))
            Synthetiques(a, b);
        Remplit(etat, {a, b}, {IKey{0, 1}});
        pret = true;
    }
    return etat;
}

struct TFenetreMuette : TFenetreFactice {
    TFenetreMuette() { Reduc = 1; }
};

// Standard output to /dev/null while the workers print their pair lines.
struct TSilence {
    // A duplicate of the original standard output, restored by the destructor.
    int Sauve;
    TSilence() {
        // Flushed before the redirection so earlier buffered output reaches the console, and again
        // in the destructor so the workers' lines end up in /dev/null.
        std::fflush(stdout);
        Sauve = dup(1);
        const int nul = open("/dev/null", O_WRONLY);
        dup2(nul, 1);
        close(nul);
    }
    ~TSilence() {
        std::fflush(stdout);
        dup2(Sauve, 1);
        close(Sauve);
    }
};

// Counts keypoints with at least one link, not the links themselves.
int32_t CompteLiens(const TEtat& etat) {
    int32_t n = 0;
    for (const Key& k : etat.Keys)
        n += !k.Liens.empty();
    return n;
}

// ---- one pair, one thread -------------------------------------------------------------------------

// The plain scans as the matching worker makes them: PlusProche for every keypoint of I, and the reverse
// PlusProche for every nearest neighbour found.
void BM_Balayage(benchmark::State& state) {
    TEtat& etat = Paire();
    const int32_t lignes = static_cast<int32_t>(state.range(0));
    const IKey pi = etat.IKeys[0];
    for (auto _ : state) {
        const double t0 = Maintenant();
        int32_t n = 0;
        for (int32_t k = pi.Deb; k < pi.Deb + lignes; ++k) {
            const int32_t m = PlusProche(etat, k, 1);
            // Counts mutual nearest neighbours: m is the nearest of k in J, and the pair counts
            // only when the reverse scan from m returns k; m < 0 (none) skips that reverse scan.
            n += m >= 0 && PlusProche(etat, m, 0) == k;
        }
        benchmark::DoNotOptimize(n);
        const double t = Maintenant() - t0;
        // Scaled to all rows: every row costs one scan of J and, when it has a nearest, one of I.
        Note("balayage", t * static_cast<double>(pi.Fin - pi.Deb + 1) / lignes);
        state.counters["liens"] = n;
    }
}
// A single pass: the full scan is the slow path.
BENCHMARK(BM_Balayage)->Arg(NbPoints)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_Apparie(benchmark::State& state) {
    const TTypeNoyau type = static_cast<TTypeNoyau>(state.range(0));
    if (!NoyauDisponible(type)) {
        state.SkipWithError("noyau non disponible sur ce processeur");
        return;
    }
    // Pins the kernel for this benchmark; NoyauAutomatique at the end gives the choice back so
    // that later benchmarks run the default kernel.
    ForceNoyau(type);
    TEtat& etat = Paire();
    TFenetreMuette f;
    for (auto _ : state) {
        // Links are cleared outside the timing so each iteration starts from none rather than
        // adding to the last one's.
        state.PauseTiming();
        EffaceLiens(etat);
        state.ResumeTiming();
        const double t0 = Maintenant();
        {
            TSilence s;
            ApparieCouples(etat, f, 0);
        }
        // "apparie " plus the kernel's name is what Resume looks up for each kernel.
        Note(std::string("apparie ") + NoyauActif().Nom, Maintenant() - t0);
    }
    state.SetLabel(NoyauActif().Nom);
    // The links of the last iteration.
    state.counters["liens"] = CompteLiens(etat);
    NoyauAutomatique();
}
BENCHMARK(BM_Apparie)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// The kernel alone, on the pair's bytes: its rate of useful multiply-adds (n1 * n2 * 128).
void BM_Noyau(benchmark::State& state) {
    const TTypeNoyau type = static_cast<TTypeNoyau>(state.range(0));
    if (!NoyauDisponible(type)) {
        state.SkipWithError("noyau non disponible sur ce processeur");
        return;
    }
    const TNoyau& noyau = Noyau(type);
    TEtat& etat = Paire();
    // Photograph 0 is taken to start at key 0, so its count is Fin + 1; photograph 1's keys follow
    // it, starting at key n1.
    const int32_t n1 = etat.IKeys[0].Fin + 1, n2 = etat.IKeys[1].Fin - etat.IKeys[1].Deb + 1;
    std::vector<uint8_t, TAllocateurAligne<uint8_t, 64>> a(static_cast<size_t>(n1) * 128),
        b(static_cast<size_t>(n2) * 128);
    std::vector<int32_t> na(static_cast<size_t>(n1)), sa(static_cast<size_t>(n1)),
        nb(static_cast<size_t>(n2)), sb(static_cast<size_t>(n2));
    // Copies descriptors into contiguous 128-byte rows with each row's sum of squares and sum,
    // which the kernel takes as inputs; a row of all 2 gives 512 and 256.
    auto octets = [&](int32_t deb, int32_t n, uint8_t* o, int32_t* normes, int32_t* sommes) {
        for (int32_t i = 0; i < n; ++i) {
            normes[i] = sommes[i] = 0;
            for (int c = 0; c < 128; ++c) {
                const int32_t v = static_cast<int32_t>(etat.Keys[static_cast<size_t>(deb + i)].Desc[c]);
                o[static_cast<size_t>(i) * 128 + static_cast<size_t>(c)] = static_cast<uint8_t>(v);
                normes[i] += v * v;
                sommes[i] += v;
            }
        }
    };
    octets(0, n1, a.data(), na.data(), sa.data());
    octets(n1, n2, b.data(), nb.data(), sb.data());
    std::vector<uint8_t, TAllocateurAligne<uint8_t, 64>> travail(noyau.TailleTravail(n1, n2));
    std::vector<uint64_t> lb(static_cast<size_t>(n1)), ls(static_cast<size_t>(n1)),
        cb(static_cast<size_t>(n2)), cs(static_cast<size_t>(n2));
    const TDescOctets l{a.data(), na.data(), sa.data(), n1}, c{b.data(), nb.data(), sb.data(), n2};
    // Useful multiply-adds of one full comparison: 10000 x 10000 x 128 = 1.28e10.
    const double macs = static_cast<double>(n1) * n2 * 128;
    for (auto _ : state) {
        const double t0 = Maintenant();
        noyau.Voisins(l, c, travail.data(), TVoisins{lb.data(), ls.data(), cb.data(), cs.data()});
        const double t = Maintenant() - t0;
        Note(std::string("noyau ") + noyau.Nom, t);
        benchmark::DoNotOptimize(lb.data());
    }
    // Rate from the best time, not the last.
    Debits[std::string("noyau ") + noyau.Nom] = macs / Temps[std::string("noyau ") + noyau.Nom];
    state.SetLabel(noyau.Nom);
    state.counters["GMAC/s"] = Debits[std::string("noyau ") + noyau.Nom] / 1e9;
}
BENCHMARK(BM_Noyau)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// ---- peak rate of the multiply-add instructions ---------------------------------------------------

constexpr int64_t TourCrete = 20'000'000;

// vpdpbusd on 12 independent accumulators: 64 multiply-adds each.
__attribute__((target("avx512f,avx512bw,avx512vnni"))) int64_t CreteVnni(int64_t tours) {
    // Twelve independent accumulators, so no vpdpbusd waits for the result of the previous one.
    __m512i acc[12];
    for (auto& a : acc)
        a = _mm512_setzero_si512();
    __m512i x = _mm512_set1_epi32(0x01020304), y = _mm512_set1_epi32(0x05060708);
    for (int64_t i = 0; i < tours; ++i) {
        for (auto& a : acc)
            a = _mm512_dpbusd_epi32(a, x, y);
        // The empty asm makes x and y opaque on each round, so the compiler cannot fold or hoist
        // the products out of the loop.
        __asm__ volatile("" : "+v"(x), "+v"(y));
    }
    __m512i s = acc[0];
    for (int i = 1; i < 12; ++i)
        s = _mm512_add_epi32(s, acc[i]);
    benchmark::DoNotOptimize(s);
    // A 512-bit vpdpbusd multiplies 64 byte pairs, so 12 x 64 per round.
    return tours * 12 * 64;
}

// vpmaddwd with its vpaddd, as the AVX2 kernel accumulates: 16 multiply-adds per pair.
__attribute__((target("avx2"))) int64_t CreteAvx2(int64_t tours) {
    __m256i acc[8];
    for (auto& a : acc)
        a = _mm256_setzero_si256();
    __m256i x = _mm256_set1_epi32(0x00010002), y = _mm256_set1_epi32(0x00030004);
    for (int64_t i = 0; i < tours; ++i) {
        for (auto& a : acc) {
            a = _mm256_add_epi32(a, _mm256_madd_epi16(x, y));
            // Same barrier on x, placed per accumulator so each madd is recomputed.
            __asm__ volatile("" : "+v"(x));
        }
    }
    __m256i s = acc[0];
    for (int i = 1; i < 8; ++i)
        s = _mm256_add_epi32(s, acc[i]);
    benchmark::DoNotOptimize(s);
    // A 256-bit vpmaddwd multiplies 16 pairs of 16-bit values, so 8 x 16 per round.
    return tours * 8 * 16;
}

int64_t Crete(TTypeNoyau type, int64_t tours) {
    // Any type other than Avx512 runs the AVX2 loop.
    return type == TTypeNoyau::Avx512 ? CreteVnni(tours) : CreteAvx2(tours);
}

void BM_Crete(benchmark::State& state) {
    const TTypeNoyau type = static_cast<TTypeNoyau>(state.range(0));
    if (!NoyauDisponible(type)) {
        state.SkipWithError("instruction non disponible sur ce processeur");
        return;
    }
    const std::string nom = type == TTypeNoyau::Avx512 ? "crete vpdpbusd zmm" : "crete vpmaddwd+vpaddd ymm";
    for (auto _ : state) {
        const double t0 = Maintenant();
        const int64_t macs = Crete(type, TourCrete);
        const double t = Maintenant() - t0;
        Note(nom, t);
        // Keeps the best rate over the iterations.
        Debits[nom] = std::max(Debits[nom], static_cast<double>(macs) / t);
    }
    state.SetLabel(nom);
    state.counters["GMAC/s"] = Debits[nom] / 1e9;
}
BENCHMARK(BM_Crete)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// ---- all workers ----------------------------------------------------------------------------------

constexpr size_t PointsParPhoto = 5000;

// Nine photographs of 5000 points; their 36 pairs are cut to the first 32 in order.
TEtat& TrenteDeuxCouples() {
    static TEtat etat;
    static bool pret = false;
    if (!pret) {
        std::mt19937 g(9);
        std::vector<TDesc> base;
        for (size_t i = 0; i < PointsParPhoto; ++i)
            base.push_back(Aleatoire(g));
        std::vector<std::vector<TDesc>> photos(9);
        for (auto& p : photos)
            for (size_t i = 0; i < PointsParPhoto; ++i)
                p.push_back(Bruite(i % 5 < 3 ? base[i] : Aleatoire(g), g, 8));
        std::vector<IKey> couples;
        for (int32_t i = 0; i < 9; ++i)
            for (int32_t j = i + 1; j < 9; ++j)
                if (couples.size() < 32)
                    couples.push_back(IKey{i, j});
        Remplit(etat, photos, couples);
        pret = true;
    }
    return etat;
}

void BM_Phase32Couples(benchmark::State& state) {
    TEtat& etat = TrenteDeuxCouples();
    // 0 means every worker of the pool.
    const int workers =
        state.range(0) == 0 ? ProcThreadPool().MaxThreadCount() : static_cast<int>(state.range(0));
    TFenetreMuette f;
    for (auto _ : state) {
        state.PauseTiming();
        EffaceLiens(etat);
        // Set after EffaceLiens and before the timing resumes; it is what makes PhaseAppariement
        // use this many workers.
        etat.NbProcess = workers;
        state.ResumeTiming();
        const double t0 = Maintenant();
        {
            TSilence s;
            PhaseAppariement(etat, f);
        }
        // Resume divides "phase 1" by "phase N" with N the pool's maximum, the time of the Arg(0)
        // run.
        Note(fmt::format("phase {}", workers), Maintenant() - t0);
    }
    state.SetLabel(std::to_string(workers) + " workers, " + NoyauActif().Nom);
}
// Best of several runs each: the machine may be shared, and a run slowed by another program would
// distort the ratio.
BENCHMARK(BM_Phase32Couples)->Arg(1)->Iterations(4)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Phase32Couples)->Arg(0)->Iterations(20)->Unit(benchmark::kMillisecond)->UseRealTime();

// The plain multiply-add loop of the active kernel's instruction, cut into 32 equal parts dealt to the
// same number of workers in the same way.
void BM_CreteParallele(benchmark::State& state) {
    const int workers =
        state.range(0) == 0 ? ProcThreadPool().MaxThreadCount() : static_cast<int>(state.range(0));
    // The AVX-512 loop only when the active kernel is the AVX-512 one, the AVX2 loop otherwise, so
    // the peak matches the instruction the phase uses.
    const TTypeNoyau type = NoyauActif().Type == TTypeNoyau::Avx512 ? TTypeNoyau::Avx512 : TTypeNoyau::Avx2;
    if (!NoyauDisponible(type)) {
        state.SkipWithError("instruction non disponible sur ce processeur");
        return;
    }
    for (auto _ : state) {
        const double t0 = Maintenant();
        ProcThreadPool().ParallelFor(
            [&](int64_t w) {
                // Worker w takes parts w, w + workers, ...: with 12 workers, worker 0 gets 0, 12,
                // 24 and worker 8 gets 8, 20. The 32 parts of TourCrete / 4 amount to 8
                // single-thread Crete calls.
                for (int64_t c = w; c < 32; c += workers)
                    Crete(type, TourCrete / 4);
            },
            0, workers - 1);
        Note(fmt::format("crete parallele {}", workers), Maintenant() - t0);
    }
    state.SetLabel(std::to_string(workers) + " workers");
}
BENCHMARK(BM_CreteParallele)->Arg(1)->Iterations(4)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CreteParallele)->Arg(0)->Iterations(20)->Unit(benchmark::kMillisecond)->UseRealTime();

void Resume() {
    // NaN for a missing name, so a filtered run prints nan instead of inserting a zero time into
    // the map.
    auto t = [](const std::string& n) { return Temps.count(n) ? Temps[n] : std::nan(""); };
    fmt::print("\n=== Résumé (descripteurs {}) ===\n", Origine);
    const double bal = t("balayage");
    fmt::print("balayage PlusProche (1 thread) : {:.3f} s\n", bal);
    for (const char* nom : {"portable", "avx2", "avx512-vnni"}) {
        const double a = t(std::string("apparie ") + nom);
        if (!std::isnan(a))
            fmt::print("apparie {:<12} : {:.4f} s  accélération x{:.1f}\n", nom, a, bal / a);
    }
    const std::pair<const char*, const char*> rapports[] = {{"noyau avx512-vnni", "crete vpdpbusd zmm"},
                                                            {"noyau avx2", "crete vpmaddwd+vpaddd ymm"}};
    // Printed only when both rates were measured in this run.
    for (auto [noyau, crete] : rapports)
        if (Debits.count(noyau) && Debits.count(crete))
            fmt::print("{} : {:.1f} GMAC/s, crête {} {:.1f} GMAC/s : {:.0f} %\n", noyau, Debits[noyau] / 1e9,
                       crete, Debits[crete] / 1e9, 100.0 * Debits[noyau] / Debits[crete]);
    const int n = ProcThreadPool().MaxThreadCount();
    // Example: phase 1 at 9.6 s and phase N at 1.0 s give x9.6; with the loop at x12, the ratio
    // printed is 80 %.
    const double sp = t("phase 1") / t(fmt::format("phase {}", n));
    const double sc = t("crete parallele 1") / t(fmt::format("crete parallele {}", n));
    fmt::print(
        "32 couples, {} workers contre 1 : x{:.2f} ; boucle multiply-add : x{:.2f} ; rapport {:.0f} %\n", n,
        sp, sc, 100.0 * sp / sc);
    fmt::print("noyau actif : {}\n", NoyauActif().Nom);
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // Unknown options end the program with status 1 before anything runs.
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // After Shutdown: it only reads the maps the benchmarks filled.
    Resume();
    return 0;
}
