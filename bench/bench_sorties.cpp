// Statistics and outputs of a run for 500000 tie points against 50000 on the same 100 photographs: the
// cost must grow linearly with the number of points (ratio at most 12).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <malloc.h>
#include <memory>
#include <string>

#include "DossierTemporaire.h"
#include "Fenetre.h"
#include "FenetreFactice.h"
#include "Format.h"
#include "RapportTemps.h"
#include "Sorties.h"
#include "Statistiques.h"

namespace {
constexpr int32_t NbPhotos = 100;
constexpr double RatioMaxi = 12;

struct TFenetreMuette : TFenetreFactice {
    TFenetreMuette() {
        Reduc = 0;
        NSift = 0;
        MinPt = 0;
        NumInit = 1000;
        TolE = 20;
        TolO = 10;
    }
};

// A run's table after numbering: point i lies on photographs i mod 100 and the next one, every fourth
// point on a third one too.
std::unique_ptr<TEtat> Projet(int32_t nbPoints) {
    auto etat = std::make_unique<TEtat>();
    etat->NomCvn = "bloc.cvn";
    etat->NomTas = "bloc.tas";
    etat->NomPoints = "points.txt";
    etat->NbMin = 10;
    etat->NbPoints = nbPoints;
    std::vector<std::vector<int32_t>> parPhoto(NbPhotos);
    size_t total = 0;
    for (int32_t i = 0; i < nbPoints; ++i) {
        const int32_t p = i % NbPhotos;
        const int nb = i % 4 == 0 ? 3 : 2;
        for (int j = 0; j < nb; ++j)
            parPhoto[static_cast<size_t>((p + j) % NbPhotos)].push_back(i + 1);
        total += static_cast<size_t>(nb);
    }
    etat->Keys.resize(total);
    etat->IKeys.resize(NbPhotos);
    uint32_t alea = 12345;
    auto suivant = [&alea](float echelle) {
        alea = alea * 1664525u + 1013904223u;
        return static_cast<float>(alea >> 8) / static_cast<float>(1u << 24) * echelle;
    };
    int32_t k = 0;
    for (int32_t p = 0; p < NbPhotos; ++p) {
        TEntreePhoto entree;
        entree.Texte = "IMG_" + FormatEntier(p);
        entree.Photo = std::make_unique<TPhoto>();
        entree.Photo->Ext = ".jpg";
        entree.Photo->FichierCamera = "camera.txt";
        entree.Photo->Hauteur = 4000;
        etat->ListePhotos.push_back(std::move(entree));
        etat->IKeys[static_cast<size_t>(p)].Deb = k;
        for (const int32_t num : parPhoto[static_cast<size_t>(p)]) {
            Key& cle = etat->Keys[static_cast<size_t>(k++)];
            cle.Num = num;
            cle.Photo = p;
            cle.X = suivant(6000);
            cle.Y = suivant(4000);
            cle.Echelle = 1 + suivant(10);
            cle.Orient = suivant(400);
        }
        etat->IKeys[static_cast<size_t>(p)].Fin = k - 1;
    }
    etat->NbPhotos = NbPhotos;
    return etat;
}

void Sorties(benchmark::State& state) {
    // The outputs land in the current directory: work in a scratch folder, removed at exit.
    static const TDossierTemporaire dossier;
    std::filesystem::current_path(dossier.Chemin);
    const auto etat = Projet(static_cast<int32_t>(state.range(0)));
    TFenetreMuette fenetre;
    for (auto _ : state) {
        etat->FSortie.Cree("bloc-match.txt");
        TTablesPoints tables;
        CalculeStatistiques(*etat, fenetre, tables);
        EcritFichierPoints(*etat, tables);
        EcritMultiplicite(*etat, tables);
        EcritPointsCommuns(*etat, tables);
        EcritVoisins(*etat, tables);
        etat->FSortie.Ferme();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(Sorties)->Arg(50000)->Arg(500000)->Unit(benchmark::kMillisecond)->MinTime(2.0);
} // namespace

int main(int argc, char** argv) {
    // Every iteration's tables on pages new to the process, as a run's, which it allocates once. Otherwise
    // glibc raises its mapping threshold at the first free, and reuses the pages already touched for the
    // smaller size's tables but not for the larger's, over the highest threshold: the ratio then counts
    // the page faults of the larger size alone.
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    return LanceEtVerifie(argc, argv, "Sorties/500000/min_time:2.000", "Sorties/50000/min_time:2.000",
                          "Rapport 500000 / 50000 points", 0, RatioMaxi);
}
