// Loading of the keypoint table against a plain sequential read of the same keypoint files, in the same
// run: 100 files of 20000 records, limit 10000 (step 2). Warm: the files are in the page cache (memory
// bandwidth and conversion cost). Cold: each file's cached pages are dropped before every iteration, so
// both read from the disk. The last lines give each one's time over the plain read's.
#include <benchmark/benchmark.h>

#include <bit>
#include <cmath>
#include <filesystem>
#include <random>

#include <fcntl.h>
#include <unistd.h>

#include "DossierTemporaire.h"
#include "FenetreFactice.h"
#include "Format.h"
#include "LitKey.h"
#include "OctetsCles.h"
#include "RapportTemps.h"

namespace fs = std::filesystem;

namespace {

constexpr int NbFichiers = 100;
constexpr int32_t NbEnregistrements = 20000;
constexpr int32_t Limite = 10000;

struct TFenetreBanc : TFenetreFactice {
    TFenetreBanc() {
        Reduc = 0;
        NSift = Limite;
        MinPt = 0;
    }
};

// The keypoint files, written once into a temporary folder removed at exit.
class TJeuDeFichiers {
public:
    TJeuDeFichiers() {
        std::mt19937 alea(42);
        std::uniform_real_distribution<float> x(0, 3000), y(0, 2000), angle(-3.14159f, 3.14159f),
            echelle(1, 20);
        for (int f = 0; f < NbFichiers; ++f) {
            std::string s;
            s.reserve(static_cast<size_t>(16 + 144 * NbEnregistrements));
            Ajoute32(s, NbEnregistrements);
            Ajoute32(s, 128);
            for (int32_t i = 0; i < NbEnregistrements; ++i) {
                for (float v : {x(alea), y(alea), angle(alea), echelle(alea)})
                    Ajoute32(s, std::bit_cast<uint32_t>(v));
                for (int j = 0; j < 128; j += 4)
                    Ajoute32(s, static_cast<uint32_t>(alea()));
            }
            Ajoute32(s, 3000);
            Ajoute32(s, 2000);
            Noms.push_back(Dossier.Ecrit(Formate("P%d.key", {f}), s));
            Octets += static_cast<int64_t>(s.size());
        }
    }

    void VideCache() const {
        for (const auto& nom : Noms) {
            const int fd = ::open(nom.c_str(), O_RDONLY);
            ::fdatasync(fd);
            ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
            ::close(fd);
        }
    }

    TDossierTemporaire Dossier;
    std::vector<std::string> Noms;
    int64_t Octets = 0;
};

const TJeuDeFichiers& Jeu() {
    static TJeuDeFichiers jeu;
    return jeu;
}

void PrepareIteration(benchmark::State& etat, const TJeuDeFichiers& jeu) {
    if (etat.range(0) == 0)
        return;
    etat.PauseTiming();
    jeu.VideCache();
    etat.ResumeTiming();
}

// Reference: every byte of every file read in 1 MiB blocks, nothing done with them.
void BM_LectureSequentielle(benchmark::State& etat) {
    const TJeuDeFichiers& jeu = Jeu();
    std::vector<char> tampon(1 << 20);
    for (auto _ : etat) {
        PrepareIteration(etat, jeu);
        int64_t total = 0;
        for (const auto& nom : jeu.Noms) {
            const int fd = ::open(nom.c_str(), O_RDONLY);
            ssize_t r;
            while ((r = ::read(fd, tampon.data(), tampon.size())) > 0)
                total += r;
            ::close(fd);
        }
        benchmark::DoNotOptimize(total);
    }
    etat.SetBytesProcessed(etat.iterations() * jeu.Octets);
}

// The whole loading: the table allocated at its final size (1 000 000 records), every file read and
// thinned, the summary lines formatted and written to the report.
void BM_LitKey(benchmark::State& etat) {
    const TJeuDeFichiers& jeu = Jeu();
    const auto ancien = fs::current_path();
    fs::current_path(jeu.Dossier.Chemin);
    TEtat e;
    for (int f = 0; f < NbFichiers; ++f) {
        auto p = std::make_unique<TPhoto>();
        p->Nom = Formate("P%d.tif", {f});
        p->NbKeys = NbEnregistrements;
        p->FacteurX = 2.0f;
        p->FacteurY = 2.0f;
        e.ListePhotos.push_back({Formate("P%d", {f}), std::move(p)});
    }
    e.NbPhotos = NbFichiers;
    e.IKeys.resize(NbFichiers);
    // The report, whose summary lines are part of the loading, in the benchmark's own folder.
    e.FSortie.Cree(jeu.Dossier / "lecture-match.txt");
    TFenetreBanc fenetre;
    for (auto _ : etat) {
        PrepareIteration(etat, jeu);
        LitKey(e, fenetre);
        benchmark::DoNotOptimize(e.Keys.data());
    }
    if (e.Total != NbFichiers * Limite || e.IKeys.back().Fin != e.Total - 1)
        etat.SkipWithError("table mal remplie");
    etat.SetBytesProcessed(etat.iterations() * jeu.Octets);
    fs::current_path(ancien);
}

// The reading alone, into a table allocated once outside the timing.
void BM_LitKeyBinaire(benchmark::State& etat) {
    const TJeuDeFichiers& jeu = Jeu();
    const auto ancien = fs::current_path();
    fs::current_path(jeu.Dossier.Chemin);
    TKey keys(static_cast<size_t>(NbFichiers) * Limite);
    TIKey ikeys(NbFichiers);
    std::vector<TPhoto> photos(NbFichiers);
    for (int f = 0; f < NbFichiers; ++f) {
        photos[f].Nom = Formate("P%d.tif", {f});
        photos[f].FacteurX = 2.0f;
        photos[f].FacteurY = 2.0f;
    }
    for (auto _ : etat) {
        PrepareIteration(etat, jeu);
        for (int f = 0; f < NbFichiers; ++f) {
            ikeys[f].Deb = f == 0 ? 0 : ikeys[f - 1].Fin + 1;
            benchmark::DoNotOptimize(photos[f].LitKeyBinaire(f, keys, ikeys, 2, Limite, ""));
        }
    }
    etat.SetBytesProcessed(etat.iterations() * jeu.Octets);
    fs::current_path(ancien);
}

} // namespace

// Argument: 0 warm page cache, 1 cold (cached pages dropped before each iteration).
BENCHMARK(BM_LectureSequentielle)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LitKey)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LitKeyBinaire)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
    std::vector<TRatio> ratios;
    for (const auto& [suffixe, cache] : {std::pair<std::string, std::string>{"/0/real_time", ", cache chaud"},
                                         {"/1/real_time", ", cache froid"}}) {
        ratios.push_back({"BM_LitKey" + suffixe, "BM_LectureSequentielle" + suffixe,
                          "Chargement / lecture seule" + cache});
        ratios.push_back({"BM_LitKeyBinaire" + suffixe, "BM_LectureSequentielle" + suffixe,
                          "Lecture des fichiers / lecture seule" + cache});
    }
    return LanceEtVerifie(argc, argv, ratios);
}
