// Large photographs. A 20000x15000 JPEG reduced by 2 and by 8 row by row as it is decoded, against
// decoding it alone (time) and against the whole-image path, decoded whole then resampled (peak resident
// memory). Then eight 16384x16384 PNG photographs reduced by 2 on eight workers sharing the run's memory
// budget: their peak resident memory against that budget.
//
// Each measurement runs in a child process of its own, whose peak resident memory the parent reads when
// it ends, so that no measurement hides another. The photographs are generated once into the temporary
// folder. Needs several GiB: run it under `flock /tmp/ligapt-lourd.lock`.
#include <benchmark/benchmark.h>

#include <Magick++.h>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <jpeglib.h>

#include "BudgetMemoire.h"
#include "Decodage.h"
#include "MatchPhoto.h"
#include "RapportTemps.h"
#include "Reechantillonnage.h"

namespace fs = std::filesystem;

namespace {
constexpr int LJpeg = 20000, HJpeg = 15000;
constexpr int CotePng = 16384, NbPng = 8;

struct TMesure {
    double Secondes = 0;
    double PicMo = 0; // peak resident memory of the child
};

// Runs `travail` in a child process: its own time, and its peak resident memory read by wait4.
template <class F> TMesure DansUnFils(F&& travail) {
    int tube[2];
    if (::pipe(tube) != 0)
        throw std::runtime_error("pipe");
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0)
        throw std::runtime_error("fork");
    if (pid == 0) {
        ::close(tube[0]);
        int code = 0;
        const auto debut = std::chrono::steady_clock::now();
        try {
            travail();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "%s\n", e.what());
            code = 1;
        }
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - debut).count();
        const ssize_t n = ::write(tube[1], &s, sizeof s);
        std::fflush(nullptr);
        ::_exit(n == sizeof s ? code : 1);
    }
    ::close(tube[1]);
    TMesure m;
    const ssize_t n = ::read(tube[0], &m.Secondes, sizeof m.Secondes);
    ::close(tube[0]);
    int statut = 0;
    rusage u{};
    ::wait4(pid, &statut, 0, &u);
    if (n != sizeof m.Secondes || !WIFEXITED(statut) || WEXITSTATUS(statut) != 0)
        throw std::runtime_error("la mesure a échoué");
    m.PicMo = static_cast<double>(u.ru_maxrss) / 1024.0;
    return m;
}

// A photograph-like picture, row by row: smooth shading, edges and fine texture.
void LignePhoto(int y, int largeur, std::vector<uint8_t>& rgb) {
    uint32_t hasard = static_cast<uint32_t>(y) * 2654435761u;
    for (int x = 0; x < largeur; ++x) {
        hasard = hasard * 1664525u + 1013904223u;
        const double v = 128 + 60 * std::sin(x * 0.013) * std::cos(y * 0.009) + ((x / 97 + y / 61) % 2) * 40;
        const int bruit = static_cast<int>(hasard >> 27) - 16;
        for (int c = 0; c < 3; ++c)
            rgb[static_cast<size_t>(x) * 3 + c] =
                static_cast<uint8_t>(std::clamp(v + c * 20 - 20 + bruit, 0.0, 255.0));
    }
}

// Written row by row through libjpeg, so that making it costs no memory either.
void EcritJpeg(const std::string& nom, int largeur, int hauteur) {
    std::FILE* f = std::fopen(nom.c_str(), "wb");
    if (!f)
        throw std::runtime_error("création de " + nom);
    jpeg_compress_struct c{};
    jpeg_error_mgr erreur{};
    c.err = jpeg_std_error(&erreur);
    jpeg_create_compress(&c);
    jpeg_stdio_dest(&c, f);
    c.image_width = static_cast<JDIMENSION>(largeur);
    c.image_height = static_cast<JDIMENSION>(hauteur);
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 90, TRUE);
    jpeg_start_compress(&c, TRUE);
    std::vector<uint8_t> rgb(static_cast<size_t>(largeur) * 3);
    for (int y = 0; y < hauteur; ++y) {
        LignePhoto(y, largeur, rgb);
        JSAMPROW ligne = rgb.data();
        jpeg_write_scanlines(&c, &ligne, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    std::fclose(f);
}

const std::string& Jpeg() {
    static const std::string nom = [] {
        const std::string n = (fs::temp_directory_path() / "ligapt_bench_20000x15000.jpg").string();
        if (!fs::exists(n))
            DansUnFils([&] { EcritJpeg(n + ".tmp", LJpeg, HJpeg); });
        if (!fs::exists(n))
            fs::rename(n + ".tmp", n);
        return n;
    }();
    return nom;
}

// A truecolour PNG of large flat areas and gradients: small on disk, 16384x16384 once decoded.
const std::vector<std::string>& Pngs() {
    static const std::vector<std::string> noms = [] {
        const fs::path dossier = fs::temp_directory_path() / "ligapt_bench_png16384";
        fs::create_directories(dossier);
        const std::string modele = (dossier / "modele.png").string();
        if (!fs::exists(modele))
            DansUnFils([&] {
                Magick::InitializeMagick(nullptr);
                Magick::Image image(Magick::Geometry(CotePng, CotePng), Magick::Color("#406080"));
                image.strokeColor("#c0a040");
                image.fillColor("#20a060");
                for (int i = 0; i < 40; ++i)
                    image.draw(Magick::DrawableCircle(400 * i + 300, 380 * i + 200,
                                                      400 * i + 300 + 150 + 10 * i, 380 * i + 200));
                image.type(Magick::TrueColorType);
                image.write(modele + ".tmp.png");
                fs::rename(modele + ".tmp.png", modele);
            });
        std::vector<std::string> r;
        for (int i = 0; i < NbPng; ++i) {
            const std::string n = (dossier / ("photo" + std::to_string(i) + ".png")).string();
            if (!fs::exists(n))
                fs::copy_file(modele, n);
            r.push_back(n);
        }
        return r;
    }();
    return noms;
}

std::map<std::string, double> Pics; // peak resident memory of each benchmark, in MiB

void Enregistre(benchmark::State& etat, const std::string& cle, const TMesure& m) {
    etat.SetIterationTime(m.Secondes);
    Pics[cle] = std::max(Pics[cle], m.PicMo);
    etat.counters["pic_Mo"] = Pics[cle];
}

// Every row of the JPEG decoded, nothing kept: the reference of time.
void Decodage(benchmark::State& etat) {
    Jpeg();
    for (auto _ : etat)
        Enregistre(etat, "Decodage", DansUnFils([] {
                       const auto d = OuvreDecodeur(Jpeg());
                       TSourceLignes& lignes = d->Lignes();
                       uint8_t somme = 0;
                       for (int32_t y = 0; y < lignes.Hauteur; ++y)
                           somme = static_cast<uint8_t>(somme + lignes.Ligne(y)[0]);
                       benchmark::DoNotOptimize(somme);
                   }));
}

// The reduced grey image, row by row as the JPEG is decoded (what a run does, the write aside).
void ReductionParLignes(benchmark::State& etat) {
    const int reduc = static_cast<int>(etat.range(0));
    Jpeg();
    for (auto _ : etat)
        Enregistre(etat, "ParLignes/" + std::to_string(reduc), DansUnFils([reduc] {
                       const auto gris = ReduitEnGris(Jpeg(), LJpeg / reduc, HJpeg / reduc, nullptr);
                       benchmark::DoNotOptimize(gris.Pixels.get());
                   }));
}

// The same grey image through the whole decoded photograph.
void ReductionImageEntiere(benchmark::State& etat) {
    const int reduc = static_cast<int>(etat.range(0));
    Jpeg();
    for (auto _ : etat)
        Enregistre(etat, "Entiere/" + std::to_string(reduc), DansUnFils([reduc] {
                       std::vector<uint8_t> gris(static_cast<size_t>(LJpeg / reduc) * (HJpeg / reduc));
                       TImageRGBA reduite;
                       {
                           const TImageRGBA photo = DecodePhoto(Jpeg());
                           reduite = Reechantillonne(photo, LJpeg / reduc, HJpeg / reduc);
                       }
                       ConvertitEnGris(reduite, gris.data());
                       benchmark::DoNotOptimize(gris.data());
                   }));
}

uint64_t BudgetTotal = 0;

// Eight workers, one photograph each, reduced by 2 as in a tie-point run, under the run's budget.
void HuitPngSousLeBudget(benchmark::State& etat) {
    Pngs();
    const fs::path sortie = fs::temp_directory_path() / "ligapt_bench_png16384" / "reduites";
    const TTailleBudget taille = TailleBudget(MemoireDisponible());
    BudgetTotal = taille.Total;
    for (auto _ : etat) {
        fs::remove_all(sortie);
        fs::create_directories(sortie);
        Enregistre(etat, "HuitPng", DansUnFils([&] {
                       fs::current_path(sortie);
                       TBudgetMemoire budget(taille.Total, taille.Plafond);
                       std::vector<std::thread> fils;
                       for (const std::string& nom : Pngs())
                           fils.emplace_back([&budget, nom] {
                               TPhoto p;
                               p.Nom = nom;
                               p.Largeur = p.Hauteur = CotePng;
                               p.FaitPgm(2, "", &budget);
                           });
                       for (auto& f : fils)
                           f.join();
                       std::printf("réservé au plus à la fois : %.0f Mo\n",
                                   static_cast<double>(budget.Maximum()) / (1 << 20));
                   }));
    }
    fs::remove_all(sortie);
    etat.counters["budget_Mo"] = static_cast<double>(BudgetTotal) / (1 << 20);
}
} // namespace

BENCHMARK(Decodage)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(ReductionParLignes)->Arg(2)->Arg(8)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(ReductionImageEntiere)
    ->Arg(2)
    ->Arg(8)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(HuitPngSousLeBudget)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    TRapportTemps rapport;
    benchmark::RunSpecifiedBenchmarks(&rapport);
    benchmark::Shutdown();
    for (const int reduc : {2, 8}) {
        const std::string f = std::to_string(reduc);
        if (const auto r = rapport.Rapport("ReductionParLignes/" + f + "/iterations:5/manual_time",
                                           "Decodage/iterations:5/manual_time"))
            std::printf("facteur %d : temps de la réduction / décodage seul = %.2f (objectif <= 1.3)\n",
                        reduc, *r);
        if (Pics.count("ParLignes/" + f) && Pics.count("Entiere/" + f))
            std::printf(
                "facteur %d : mémoire résidente au plus %.0f Mo par lignes, %.0f Mo par l'image entière, "
                "rapport %.3f (objectif <= 0.1)\n",
                reduc, Pics["ParLignes/" + f], Pics["Entiere/" + f],
                Pics["ParLignes/" + f] / Pics["Entiere/" + f]);
    }
    if (Pics.count("HuitPng")) {
        const double budget = static_cast<double>(BudgetTotal) / (1 << 20);
        std::printf(
            "huit PNG de %dx%d sur huit travailleurs : mémoire résidente au plus %.0f Mo, budget %.0f Mo "
            "(rapport %.2f, objectif <= 1)\n",
            CotePng, CotePng, Pics["HuitPng"], budget, Pics["HuitPng"] / budget);
    }
    return 0;
}
