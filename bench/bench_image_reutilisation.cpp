// A second pass over photographs whose reduced images and keypoint files are valid reads only their
// headers: it starts no extractor and decodes no photograph. Compared with the first pass over the same
// photographs, in the same run (one thread, the extractor's own time included in the first pass).
//
//   bench_image_reutilisation [--photos N]
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "DossierTemporaire.h"
#include "MatchPhoto.h"
#include "NomFichier.h"
#include "Processus.h"

namespace fs = std::filesystem;

namespace {

int NbPhotos = 100;
fs::path Dossier;
std::vector<TPhoto> Photos;

double Passe() {
    const auto debut = std::chrono::steady_clock::now();
    for (TPhoto& p : Photos) {
        p.FaitPgm(2, "");
        p.CalculKey("");
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - debut).count();
}

void BM_Reutilisation(benchmark::State& state) {
    double premiere = 0, seconde = 0;
    bool inchanges = true;
    for (auto _ : state) {
        premiere = Passe();
        const fs::path cle = Dossier / NomFichier(Photos[0].Nom, ".key", "");
        const fs::path pgm = Dossier / NomFichier(Photos[0].Nom, ".pgm", "");
        const auto date = fs::last_write_time(cle);
        const auto datePgm = fs::last_write_time(pgm);
        seconde = Passe();
        inchanges = date == fs::last_write_time(cle) && datePgm == fs::last_write_time(pgm);
        state.SetIterationTime(seconde);
    }
    state.counters["premiere_passe_s"] = premiere;
    state.counters["seconde_passe_s"] = seconde;
    state.counters["rapport"] = premiere / seconde;
    std::printf(
        "%d photographies : première passe %.3f s, seconde %.5f s, rapport %.0f (objectif >= 100)%s\n",
        NbPhotos, premiere, seconde, premiere / seconde, inchanges ? "" : " FICHIERS REFAITS");
}
BENCHMARK(BM_Reutilisation)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    for (int i = 1; i + 1 < argc; ++i)
        if (!std::strcmp(argv[i], "--photos"))
            NbPhotos = std::atoi(argv[i + 1]);
    const TDossierTemporaire scene;
    Dossier = scene.Chemin;
    if (ExecuteEtAttend(LIGAPT_BIN_DIR "/genere_scene",
                        {"--sortie", Dossier.string(), "--nombre", std::to_string(NbPhotos), "--largeur",
                         "800", "--hauteur", "600"}) != 0)
        return 1;
    fs::current_path(Dossier);
    NomSift = LIGAPT_BIN_DIR "/Siftpp_kwz.LINUX";
    for (const auto& e : fs::directory_iterator(Dossier))
        if (e.path().extension() == ".ppm") {
            TPhoto p;
            p.Nom = e.path().filename().string();
            p.Largeur = 800;
            p.Hauteur = 600;
            Photos.push_back(p);
        }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
