// Opening a project must grow linearly with its photographs: a project of 1000 photographs sharing one
// camera file is opened against one of 100 in the same run, and the time ratio is checked (at most 12).
// The checks before a run (every file it would write or keep looked at, with where its links lead) must
// cost no more than the opening itself.
#include <benchmark/benchmark.h>

#include <string>

#include "Calcul.h"
#include "DossierTemporaire.h"
#include "FenetreFactice.h"
#include "Format.h"
#include "Projet.h"
#include "RapportTemps.h"

namespace {

using TFenetreMuette = TFenetreFactice;

// The benchmark's folder: a camera file, a points file and one project per size.
struct TDossierProjets : TDossierTemporaire {
    TDossierProjets() {
        Ecrit("camera.txt", "Camera\nObjectif\nRéglages\n6000 4000\n");
        Ecrit("points.txt", "1 0 0\n2 0 0\n1234 0 0\n");
        for (const int n : {100, 1000}) {
            std::string cvn = "points.txt\n";
            for (int i = 0; i < n; ++i) {
                cvn += "photos/IMG_" + FormatEntier(i) + ".JPG " + FormatEntier(i) + "\n0\ncamera.txt\n" +
                       FormatEntier(i % 5) + "\n3\n";
                for (int k = 0; k < 3; ++k)
                    cvn += FormatEntier(1000 + k) + " 1234.50 2345.25 0 0\n";
                cvn += "\n";
            }
            Ecrit("projet" + FormatEntier(n) + ".cvn", cvn);
        }
    }
};

const TDossierProjets& Dossier() {
    static const TDossierProjets dossier;
    return dossier;
}

void BM_OuvreProjet(benchmark::State& state) {
    const std::string nom = Dossier() / ("projet" + FormatEntier(state.range(0)) + ".cvn");
    TEtat etat;
    TFenetreMuette fenetre;
    for (auto _ : state) {
        if (OuvreProjet(etat, fenetre, nom) != TResultatOuverture::Complete)
            state.SkipWithError("ouverture incomplète");
        benchmark::DoNotOptimize(etat.NbPhotos);
    }
}
BENCHMARK(BM_OuvreProjet)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

void BM_RefusCalcul(benchmark::State& state) {
    const std::string nom = Dossier() / ("projet" + FormatEntier(state.range(0)) + ".cvn");
    TEtat etat;
    TFenetreMuette fenetre;
    if (OuvreProjet(etat, fenetre, nom) != TResultatOuverture::Complete)
        state.SkipWithError("ouverture incomplète");
    etat.Mode = ModeLiaison;
    for (auto _ : state) {
        const std::string refus = RefusCalcul(etat, 2);
        if (!refus.empty())
            state.SkipWithError(refus.c_str());
        benchmark::DoNotOptimize(refus);
    }
}
BENCHMARK(BM_RefusCalcul)->Arg(1000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    return LanceEtVerifie(argc, argv,
                          {{"BM_OuvreProjet/1000", "BM_OuvreProjet/100", "Rapport 1000/100 photos", 0, 12},
                           {"BM_RefusCalcul/1000", "BM_OuvreProjet/1000",
                            "Vérifications avant calcul / ouverture, 1000 photos", 0, 1}});
}
