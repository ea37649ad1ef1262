// A whole tie-point run on a synthetic project of 4000 x 3000 photographs: the time of each phase, and
// the speed-up of the extraction and matching phases with all workers over one worker. These machines
// are virtual and their cores do not all scale, so each speed-up is compared with a reference measured
// in the same run: the same extractor commands as plain parallel processes outside the tool, and a
// plain multiply-add loop on the same number of threads.
//
//   bench_run [--photos N] [--largeur L] [--hauteur H] [--repetitions R]   (best of R runs, 3 by default)
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <sys/wait.h>

#include "Calcul.h"
#include "DossierTemporaire.h"
#include "FenetreFactice.h"
#include "Lancement.h"
#include "PicFma.h"
#include "PoolThreads.h"
#include "Processus.h"
#include "Projet.h"

namespace fs = std::filesystem;

namespace {

using THorloge = std::chrono::steady_clock;

double Depuis(THorloge::time_point t) {
    return std::chrono::duration<double>(THorloge::now() - t).count();
}

// The seconds of each phase line of the report's last run.
std::map<std::string, double> Phases(const fs::path& rapport) {
    std::map<std::string, double> r;
    std::ifstream f(rapport);
    std::string l;
    for (const char* titre : {"--- Calcul des points d'intérêt ---", "--- Lecture points d'intérêt ---",
                              "--- Appariement ---", "Numérotation", "Sorties"})
        r[titre] = 0;
    while (std::getline(f, l))
        for (auto& [titre, secondes] : r)
            if (l.rfind(titre, 0) == 0 && l.size() > titre.size())
                secondes = std::strtod(l.c_str() + titre.size(), nullptr);
    return r;
}

struct TMesure {
    std::map<std::string, double> Phases;
};

// One run with `travailleurs` workers in both phases (the pool's maximum set for the matching).
TMesure Run(const fs::path& dossier, int travailleurs) {
    for (const auto& e : fs::directory_iterator(dossier))
        if (e.path().extension() == ".pgm" || e.path().extension() == ".key")
            fs::remove(e.path());
    const int maximum = ProcThreadPool().MaxThreadCount();
    ProcThreadPool().SetMaxThreadCount(travailleurs);
    TEtat etat;
    TFenetreFactice fenetre;
    fenetre.Reduc = 2;
    fenetre.NSift = 10000;
    fenetre.CBTA = true;
    if (OuvreProjet(etat, fenetre, (dossier / "scene.cvn").string()) != TResultatOuverture::Complete)
        std::exit(1);
    etat.Mode = ModeLiaison;
    etat.NbProcess = travailleurs;
    etat.FSortie.EcritLigne("");
    Calcul(etat, fenetre);
    etat.FSortie.Ferme();
    ProcThreadPool().SetMaxThreadCount(maximum);
    return {Phases(dossier / "scene-match.txt")};
}

std::vector<std::string> Images(const fs::path& dossier) {
    std::vector<std::string> images;
    for (const auto& e : fs::directory_iterator(dossier))
        if (e.path().extension() == ".pgm")
            images.push_back(e.path().string());
    std::sort(images.begin(), images.end()); // the project's order
    return images;
}

// The same extractor commands outside the tool, at most `paralleles` at once, each started as soon as
// one ends.
double ExtracteursSeuls(const fs::path& dossier, int paralleles) {
    const std::vector<std::string> images = Images(dossier);
    const auto debut = THorloge::now();
    std::vector<pid_t> enCours;
    for (const auto& image : images) {
        if (static_cast<int>(enCours.size()) == paralleles) {
            int statut = 0;
            const pid_t fini = wait(&statut);
            std::erase(enCours, fini);
        }
        enCours.push_back(Demarre({LIGAPT_BIN_DIR "/Siftpp_kwz.LINUX", image}));
    }
    for (const pid_t p : enCours)
        AttendFinProgramme(p);
    return Depuis(debut);
}

// The same commands as `paralleles` plain sequences dealt like the tool's workers: sequence w runs the
// images w, w + N, ... one after the other.
double ExtracteursParSuites(const fs::path& dossier, int paralleles) {
    const std::vector<std::string> images = Images(dossier);
    const auto debut = THorloge::now();
    std::vector<std::thread> suites;
    for (int w = 0; w < paralleles; ++w)
        suites.emplace_back([&, w] {
            for (size_t i = static_cast<size_t>(w); i < images.size(); i += static_cast<size_t>(paralleles))
                ExecuteEtAttend(LIGAPT_BIN_DIR "/Siftpp_kwz.LINUX", {images[i]});
        });
    for (auto& s : suites)
        s.join();
    return Depuis(debut);
}

double Fma(int fils) {
    const int64_t iterations = 400'000'000 / 12;
    const auto debut = THorloge::now();
    ProcThreadPool().ParallelFor([&](int64_t) { benchmark::DoNotOptimize(BouclePicFma(iterations)); }, 0,
                                 fils - 1, fils);
    return Depuis(debut);
}

struct TParametres {
    int Photos = 16, Largeur = 4000, Hauteur = 3000, Repetitions = 3;
} Parametres;

fs::path Dossier;

void Prepare() {
    ExecuteEtAttend(LIGAPT_BIN_DIR "/genere_scene",
                    {"--sortie", Dossier.string(), "--nombre", std::to_string(Parametres.Photos), "--largeur",
                     std::to_string(Parametres.Largeur), "--hauteur", std::to_string(Parametres.Hauteur),
                     "--graine", "21"});
}

// The smallest time of each phase over several runs: the machine may be shared, and a run slowed by
// another program would distort the ratios.
void Minimum(TMesure& m, const TMesure& nouvelle) {
    for (const auto& [titre, s] : nouvelle.Phases)
        if (!m.Phases.count(titre) || s < m.Phases[titre])
            m.Phases[titre] = s;
}

void BM_RunComplet(benchmark::State& state) {
    const int n = NombreProcesseurs();
    TMesure un, tous;
    double procUn = 1e300, procTous = 1e300, suitesTous = 1e300, fmaUn = 1e300, fmaTous = 1e300;
    for (auto _ : state) {
        for (int r = 0; r < Parametres.Repetitions; ++r) {
            Minimum(un, Run(Dossier, 1));
            procUn = std::min(procUn, ExtracteursSeuls(Dossier, 1));
            // The order alternates, so that neither the tool nor the references always follow the same
            // load (the machine's clock and caches are not the same right after all cores were busy).
            if (r % 2 == 0)
                Minimum(tous, Run(Dossier, n));
            procTous = std::min(procTous, ExtracteursSeuls(Dossier, n));
            suitesTous = std::min(suitesTous, ExtracteursParSuites(Dossier, n));
            if (r % 2 == 1)
                Minimum(tous, Run(Dossier, n));
            fmaUn = std::min(fmaUn, Fma(1));
            fmaTous = std::min(fmaTous, Fma(n));
        }
        state.SetIterationTime(un.Phases["Sorties"] + tous.Phases["Sorties"]);
    }
    const double extrUn = un.Phases["--- Calcul des points d'intérêt ---"];
    const double extrTous = tous.Phases["--- Calcul des points d'intérêt ---"];
    const double appUn = un.Phases["--- Appariement ---"], appTous = tous.Phases["--- Appariement ---"];
    state.counters["travailleurs"] = n;
    state.counters["extraction_1"] = extrUn;
    state.counters["extraction_N"] = extrTous;
    state.counters["lecture_N"] = tous.Phases["--- Lecture points d'intérêt ---"];
    state.counters["appariement_1"] = appUn;
    state.counters["appariement_N"] = appTous;
    state.counters["numerotation_N"] = tous.Phases["Numérotation"];
    state.counters["total_N"] = tous.Phases["Sorties"];
    const double accelExtraction = extrUn / extrTous, accelProcessus = procUn / procTous;
    const double accelSuites = procUn / suitesTous;
    // Each thread of the loop does the work of the single one: the gain is n times the time ratio.
    const double accelAppariement = appUn / appTous, accelFma = n * fmaUn / fmaTous;
    state.counters["accel_extraction"] = accelExtraction;
    state.counters["accel_processus_seuls"] = accelProcessus;
    state.counters["ratio_extraction"] = accelExtraction / accelProcessus;
    state.counters["accel_suites_seules"] = accelSuites;
    state.counters["ratio_extraction_suites"] = accelExtraction / accelSuites;
    state.counters["accel_appariement"] = accelAppariement;
    state.counters["accel_fma"] = accelFma;
    state.counters["ratio_appariement"] = accelAppariement / accelFma;
    std::printf("\n%d photographies %dx%d, %d travailleurs\n", Parametres.Photos, Parametres.Largeur,
                Parametres.Hauteur, n);
    for (const auto& [titre, s] : tous.Phases)
        std::printf("  %-40s %8.3f s (1 travailleur : %8.3f s)\n", titre.c_str(), s, un.Phases[titre]);
    std::printf("  extraction : accélération %.2f, processus seuls %.2f, rapport %.2f (objectif >= 0.9)\n",
                accelExtraction, accelProcessus, accelExtraction / accelProcessus);
    std::printf(
        "  extraction, mêmes suites que les travailleurs hors de l'outil : accélération %.2f, rapport %.2f\n",
        accelSuites, accelExtraction / accelSuites);
    std::printf("  appariement : accélération %.2f, boucle FMA %.2f, rapport %.2f (objectif >= 0.8)\n",
                accelAppariement, accelFma, accelAppariement / accelFma);
}
BENCHMARK(BM_RunComplet)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char** argv) {
    for (int i = 1; i + 1 < argc; ++i) {
        if (!std::strcmp(argv[i], "--photos"))
            Parametres.Photos = std::atoi(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--largeur"))
            Parametres.Largeur = std::atoi(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--hauteur"))
            Parametres.Hauteur = std::atoi(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--repetitions"))
            Parametres.Repetitions = std::max(1, std::atoi(argv[i + 1]));
    }
    NomSift = LIGAPT_BIN_DIR "/Siftpp_kwz.LINUX";
    const TDossierTemporaire scene;
    Dossier = scene.Chemin;
    Prepare();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
