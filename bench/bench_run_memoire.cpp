// The memory of a tie-point run against the size of the block. A strip of photographs of K keypoints,
// each overlapping the ten that follow it in the ".tas" (about ten pairs per photograph), is written as
// reduced images (a header and room for the pixels) and complete keypoint files that the run keeps, so
// that no photograph is decoded and no extractor runs; then the whole run (reading, matching, numbering,
// statistics, outputs) is made in a fresh process for each size, whose peak resident memory is set against
// the run's tables sized from their element counts. Each photograph's keypoints are drawn from the scene
// points of its part of the strip, with noise, plus keypoints of its own: neighbours share thousands of
// matches and tie points gather several keys, as with real overlapping photographs.
//
//   bench_run_memoire [--photos N,N,...] [--points K] [--travailleurs W] [--grand]
//
// By default 10, 20 and 40 photographs of 2000 keypoints. --grand: 100, 200 and 400 photographs of
// 10000 keypoints, several GiB; run it under flock /tmp/ligapt-lourd.lock.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/wait.h>

#include "Calcul.h"
#include "Descripteurs.h"
#include "DossierTemporaire.h"
#include "FenetreFactice.h"
#include "Format.h"
#include "Lancement.h"
#include "NoyauDistance.h"
#include "OctetsCles.h"
#include "PoolThreads.h"
#include "Projet.h"
#include "Ressources.h"

namespace fs = std::filesystem;

namespace {

using THorloge = std::chrono::steady_clock;

// The strip: photograph i sees the scene points of steps i to i + Vue - 1, so it overlaps the ten that
// follow it. Half of its keypoints come from scene points, each found on a photograph that sees it with
// probability Reperage; the other half are its own.
constexpr int Vue = 11;
constexpr double Reperage = 0.5;
constexpr double PartScene = 0.5;
// Descriptor noise between two views of one scene point: well inside the ratio test against unrelated
// keypoints.
constexpr int Amplitude = 6;
constexpr int32_t LargeurReduite = 2000, HauteurReduite = 1500, Reduc = 2;
// Largest relative gap allowed between the measured peak and the formula.
constexpr double EcartMaxi = 0.1;
constexpr double Gio = 1024.0 * 1024.0 * 1024.0, Mio = 1024.0 * 1024.0;

struct TParametres {
    std::vector<int32_t> Photos = {10, 20, 40};
    int32_t Points = 2000;
    int Travailleurs = 0; // 0: the pool's default, one per processor
} Parametres;

int32_t PointsParPas(int32_t k) {
    return static_cast<int32_t>(std::lround(k * PartScene / (Vue * Reperage)));
}

std::string NomPhoto(int32_t i) {
    return Formate("P%d", {i});
}

std::string NomProjet(int32_t n) {
    return "bloc" + std::to_string(n);
}

// The strip's files for its first `n` photographs; the projects of fewer photographs use the first ones.
void EcritBande(const TDossierTemporaire& dossier, int32_t n, int32_t k) {
    const int32_t parPas = PointsParPas(k);
    const size_t nbScene = static_cast<size_t>(n + Vue) * static_cast<size_t>(parPas);
    std::mt19937 alea(2024);
    std::uniform_real_distribution<float> unite(0, 1);
    std::vector<TDesc> scene(nbScene);
    std::vector<float> ligne(nbScene), place(nbScene);
    for (size_t s = 0; s < nbScene; ++s) {
        scene[s] = Aleatoire(alea);
        ligne[s] = unite(alea) * (HauteurReduite - 1);
        place[s] = static_cast<float>(s / static_cast<size_t>(parPas)) + unite(alea); // in steps
    }
    const std::string entete =
        "P5\n" + std::to_string(LargeurReduite) + " " + std::to_string(HauteurReduite) + "\n255\n";
    for (int32_t i = 0; i < n; ++i) {
        std::mt19937 g(static_cast<uint32_t>(7919 + i));
        std::bernoulli_distribution vu(Reperage);
        std::uniform_real_distribution<float> x(0, LargeurReduite - 1), y(0, HauteurReduite - 1),
            angle(-3.14159f, 3.14159f), echelle(1, 20);
        std::string s;
        s.reserve(static_cast<size_t>(16 + 144 * k));
        Ajoute32(s, static_cast<uint32_t>(k));
        Ajoute32(s, 128);
        auto enregistrement = [&](float cx, float cy, const TDesc& d) {
            for (float v : {cx, cy, angle(g), echelle(g)})
                Ajoute32(s, std::bit_cast<uint32_t>(v));
            s.append(reinterpret_cast<const char*>(d.data()), d.size());
        };
        int32_t ecrits = 0;
        const size_t premier = static_cast<size_t>(i) * static_cast<size_t>(parPas);
        for (size_t p = premier; p < premier + static_cast<size_t>(Vue * parPas) && ecrits < k; ++p)
            if (vu(g)) {
                const float cx = (place[p] - static_cast<float>(i)) / Vue * (LargeurReduite - 1);
                enregistrement(cx, ligne[p], Bruite(scene[p], g, Amplitude));
                ++ecrits;
            }
        for (; ecrits < k; ++ecrits)
            enregistrement(x(g), y(g), Aleatoire(g));
        Ajoute32(s, LargeurReduite);
        Ajoute32(s, HauteurReduite);
        dossier.Ecrit(NomPhoto(i) + ".key", s);
        // The run keeps a reduced image only at its full length; its pixels are never read: a sparse file.
        fs::resize_file(dossier.Ecrit(NomPhoto(i) + ".pgm", entete),
                        entete.size() + static_cast<size_t>(LargeurReduite) * HauteurReduite);
    }
}

// The project of the first `n` photographs and its assembly table: each photograph with the ten after it.
void EcritProjet(const TDossierTemporaire& dossier, int32_t n) {
    std::string cvn = "points.txt\n", tas;
    for (int32_t i = 0; i < n; ++i) {
        cvn += NomPhoto(i) + ".jpg " + std::to_string(i + 1) + "\n0\ncamera.txt\n0\n0\n";
        if (i + 1 < n) {
            tas += NomPhoto(i);
            for (int32_t j = i + 1; j <= std::min(i + Vue - 1, n - 1); ++j) {
                tas += ' ';
                tas += NomPhoto(j);
            }
            tas += "\n";
        }
    }
    dossier.Ecrit(NomProjet(n) + ".cvn", cvn);
    dossier.Ecrit(NomProjet(n) + ".tas", tas);
}

void EcritDonnees(const TDossierTemporaire& dossier) {
    const int32_t plusGrand = *std::max_element(Parametres.Photos.begin(), Parametres.Photos.end());
    std::printf("Écriture de %d fichiers de %d points d'intérêt...\n", plusGrand, Parametres.Points);
    std::fflush(stdout);
    dossier.Ecrit("camera.txt", "Caméra\nfictive\nTaille :\n" + std::to_string(LargeurReduite * Reduc) + " " +
                                    std::to_string(HauteurReduite * Reduc) + "\n");
    dossier.Ecrit("points.txt", "1 0.000 0.000 0.000\n");
    EcritBande(dossier, plusGrand, Parametres.Points);
    for (const int32_t n : Parametres.Photos)
        EcritProjet(dossier, n);
}

// ---- The child: one run, its memory read at every phase label ----

// A field of /proc/self/status, in bytes.
int64_t Statut(const char* champ) {
    std::ifstream f("/proc/self/status");
    std::string l;
    const size_t n = std::strlen(champ);
    while (std::getline(f, l))
        if (l.compare(0, n, champ) == 0 && l.size() > n && l[n] == ':')
            return std::strtoll(l.c_str() + n + 1, nullptr, 10) * 1024;
    return 0;
}

// The run shows a label at the start of each phase: the resident memory there is what the phase
// before left, and the high-water mark the most it needed.
class TFenetreMesure : public TFenetreFactice {
public:
    void EcritLabel(const std::string& texte) override {
        TFenetreFactice::EcritLabel(texte);
        Releves.push_back({texte, Statut("VmRSS"), Statut("VmHWM"), THorloge::now()});
    }
    struct TReleve {
        std::string Label;
        int64_t Rss, Pic;
        THorloge::time_point Instant;
    };
    std::vector<TReleve> Releves;
};

int Enfant(const fs::path& dossier, int32_t n, int32_t k, int travailleurs, const std::string& sortie) {
    std::map<std::string, double> r;
    r["depart"] = static_cast<double>(Statut("VmRSS"));
    // Every keypoint file is kept: an extraction would be a fault of the benchmark, and fails the run.
    NomSift = (dossier / "absent" / "Siftpp_kwz.LINUX").string();
    if (travailleurs > 0)
        ProcThreadPool().SetMaxThreadCount(travailleurs);
    TEtat etat;
    TFenetreMesure fenetre;
    fenetre.Reduc = Reduc;
    fenetre.NSift = k;
    fenetre.CBTA = true;
    try {
        if (OuvreProjet(etat, fenetre, (dossier / (NomProjet(n) + ".cvn")).string()) !=
            TResultatOuverture::Complete)
            throw EErreur("projet incomplet");
        etat.Mode = ModeLiaison;
        etat.NbProcess = ProcThreadPool().MaxThreadCount();
        Calcul(etat, fenetre);
        etat.FSortie.Ferme();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%d photographies : %s\n", n, e.what());
        return 1;
    }
    // Labels: extraction, reading, matching, writing, "" (numbering and statistics done), end text
    // (outputs done): each one closes the phase named here.
    const auto& v = fenetre.Releves;
    if (v.size() != 6 || v[3].Label != rsecrituredesr) {
        std::fprintf(stderr, "%d photographies : phases inattendues\n", n);
        return 1;
    }
    const char* phases[] = {"extraction", "lecture", "appariement", "statistiques", "sorties"};
    for (size_t i = 1; i < v.size(); ++i) {
        r[std::string("rss_") + phases[i - 1]] = static_cast<double>(v[i].Rss);
        r[std::string("pic_") + phases[i - 1]] = static_cast<double>(v[i].Pic);
        r[std::string("s_") + phases[i - 1]] =
            std::chrono::duration<double>(v[i].Instant - v[i - 1].Instant).count();
    }
    r["s_total"] = std::chrono::duration<double>(v.back().Instant - v.front().Instant).count();

    // Element counts of the tables.
    int64_t liees = 0, liens = 0, numerotees = 0;
    for (const Key& cle : etat.Keys) {
        if (!cle.Liens.empty())
            ++liees;
        for (const int32_t m : cle.Liens)
            liens += m >= 0;
        numerotees += cle.Num > 0;
    }
    r["photos"] = etat.NbPhotos;
    r["cles"] = static_cast<double>(etat.Keys.size());
    r["cles_liees"] = static_cast<double>(liees);
    r["liens"] = static_cast<double>(liens);
    r["cles_numerotees"] = static_cast<double>(numerotees);
    r["points"] = etat.NbPoints;
    r["couples"] = etat.NbCouples;
    r["travailleurs"] = etat.NbProcess;
    r["taille_key"] = static_cast<double>(sizeof(Key));
    r["travail_noyau"] = static_cast<double>(NoyauActif().TailleTravail(k, k));

    std::ofstream f(sortie);
    for (const auto& [cle, valeur] : r)
        f << cle << ' ' << std::to_string(valeur) << '\n';
    return f.good() ? 0 : 1;
}

// ---- The parent: one child per size ----

struct TMesure {
    std::map<std::string, double> V;
    double PicWait4 = 0; // bytes, from the child's resource usage
    double operator[](const std::string& cle) const {
        const auto i = V.find(cle);
        return i == V.end() ? 0 : i->second;
    }
};

// None when the child failed (it says why on the standard error).
std::optional<TMesure> LanceEnfant(const fs::path& dossier, int32_t n) {
    const std::string sortie = (dossier / ("mesure" + std::to_string(n) + ".txt")).string();
    const pid_t pid =
        Demarre({"/proc/self/exe", "--enfant", dossier.string(), std::to_string(n),
                 std::to_string(Parametres.Points), std::to_string(Parametres.Travailleurs), sortie});
    int statut = 0;
    rusage usage{};
    if (wait4(pid, &statut, 0, &usage) != pid || !WIFEXITED(statut) || WEXITSTATUS(statut) != 0)
        return std::nullopt;
    TMesure m;
    m.PicWait4 = static_cast<double>(usage.ru_maxrss) * 1024;
    std::ifstream f(sortie);
    std::string cle;
    double valeur;
    while (f >> cle >> valeur)
        m.V[cle] = valeur;
    return m;
}

// A link list of n slots as the heap holds it: the request plus the allocator's 8-byte header, rounded to
// 16 bytes, 32 at least.
double OctetsListe(double n) {
    return std::max(32.0, std::floor((4 * n + 8 + 15) / 16) * 16);
}

// The run's tables sized from their element counts (bytes).
struct TTermes {
    double Cles, Liens, ClePoint, ParPoint, Commun, Travail, Petits;
    // The peak: keypoints and links stay to the end; the per-point tables come after the matching
    // workers' memory is gone.
    double Pic() const { return Cles + Liens + std::max(ClePoint + ParPoint + Commun, Travail) + Petits; }
};

TTermes Termes(const TMesure& m) {
    const double n = m["photos"], k = m["cles"] / std::max(1.0, n), p = m["points"];
    TTermes t{};
    t.Cles = m["cles"] * m["taille_key"];
    t.Liens = m["cles_liees"] * OctetsListe(n);
    t.ClePoint = 4 * p * n;
    t.ParPoint = 8 * p; // Multiplicite, PremPhoto
    t.Commun = 4 * n * n;
    // Per worker: both photographs' descriptors as bytes, their norms and sums, the kernel's memory and the
    // four neighbour tables.
    t.Travail = m["travailleurs"] * (2 * 128 * k + 4 * 4 * k + m["travail_noyau"] + 4 * 8 * k);
    // Assemblage (one bit a cell, each row on whole 8-byte words), IKeys; the pair list is gone before the
    // statistics.
    t.Petits = n * std::ceil(n / 64) * 8 + 8 * n;
    return t;
}

std::map<int32_t, TMesure> Mesures;
bool Echec = false;
fs::path Dossier;

void BM_MemoireRun(benchmark::State& state) {
    const auto n = static_cast<int32_t>(state.range(0));
    TMesure m;
    for (auto _ : state) {
        const auto mesure = LanceEnfant(Dossier, n);
        if (!mesure) {
            Echec = true;
            state.SkipWithError("échec de la mesure");
            return;
        }
        m = *mesure;
        state.SetIterationTime(m["s_total"]);
    }
    Mesures[n] = m;
    const TTermes t = Termes(m);
    const double formule = m["depart"] + t.Pic();
    state.counters["pic_Mio"] = m.PicWait4 / Mio;
    state.counters["formule_Mio"] = formule / Mio;
    state.counters["rapport"] = m.PicWait4 / formule;
}

void Affiche() {
    for (const auto& [n, m] : Mesures) {
        const TTermes t = Termes(m);
        const double k = m["cles"] / n, depart = m["depart"];
        std::printf("\n%d photographies de %.0f points d'intérêt, %.0f couples, %.0f travailleurs\n", n, k,
                    m["couples"], m["travailleurs"]);
        std::printf("  pic mesuré %10.1f Mio, formule %10.1f Mio, rapport %.3f (attendu à %.0f %% près)\n",
                    m.PicWait4 / Mio, (depart + t.Pic()) / Mio, m.PicWait4 / (depart + t.Pic()),
                    100 * EcartMaxi);
        std::printf("  %-44s %10s %10s\n", "terme", "formule", "mesuré");
        std::printf("  %-44s %10s %10.1f\n", "au départ du processus", "", depart / Mio);
        std::printf("  %-44s %10.1f %10.1f\n", "Keys (après la lecture)", t.Cles / Mio,
                    (m["rss_lecture"] - m["rss_extraction"]) / Mio);
        std::printf("  %-44s %10.1f %10.1f\n", "listes de liens (après l'appariement)", t.Liens / Mio,
                    (m["rss_appariement"] - m["rss_lecture"]) / Mio);
        std::printf("  %-44s %10.1f %10.1f\n", "mémoire des travailleurs (pendant l'appariement)",
                    t.Travail / Mio, (m["pic_appariement"] - m["rss_lecture"] - t.Liens) / Mio);
        std::printf("  %-44s %10.1f %10.1f\n", "ClePoint + Multiplicite + PremPhoto + Commun",
                    (t.ClePoint + t.ParPoint + t.Commun) / Mio,
                    (m["pic_statistiques"] - m["rss_appariement"]) / Mio);
        std::printf("  %-44s %10.1f\n", "Assemblage, IKeys", t.Petits / Mio);
        std::printf("  clés %.0f, liées %.0f (%.1f %%), liens %.0f (%.0f par couple)\n", m["cles"],
                    m["cles_liees"], 100 * m["cles_liees"] / m["cles"], m["liens"],
                    m["liens"] / m["couples"]);
        std::printf("  points de liaison %.0f (%.0f par photographie), multiplicité moyenne %.2f\n",
                    m["points"], m["points"] / n, m["cles_numerotees"] / m["points"]);
        std::printf(
            "  secondes : lecture %.1f, appariement %.1f, numérotation et statistiques %.1f, sorties %.1f\n",
            m["s_lecture"], m["s_appariement"], m["s_statistiques"], m["s_sorties"]);
    }
    if (Mesures.empty())
        return;
    // The largest block that fits in 24 GiB, from the largest size's shares (the linked keys' share and
    // the tie points per photograph), with the peak at the statistics:
    //   B + (S K + 16 L K + 8 P + 8) N + (4 L K + 4 P + 4.125) N^2,
    // S the size of a Key, L the linked share, P the tie points per photograph, B the process at start.
    const auto& [n, m] = *Mesures.rbegin();
    const double k = m["cles"] / n, lambda = m["cles_liees"] / m["cles"], nu = m["points"] / n;
    const double a = 4 * lambda * k + 4 * nu + 4.125, b = m["taille_key"] * k + 16 * lambda * k + 8 * nu + 8,
                 c = m["depart"];
    const double maxi = (-b + std::sqrt(b * b + 4 * a * (24 * Gio - c))) / (2 * a);
    std::printf("\nPar photographie : %.0f points gardés, %.1f %% liés, %.0f points de liaison.\n", k,
                100 * lambda, nu);
    std::printf(
        "Mémoire = %.0f + %.0f N + %.0f N² octets ; plus grand bloc dans 24 Gio : %.0f photographies.\n", c,
        b, a, std::floor(maxi));
}

std::vector<int32_t> Liste(const char* texte) {
    std::vector<int32_t> r;
    std::stringstream s(texte);
    std::string t;
    while (std::getline(s, t, ','))
        if (std::atoi(t.c_str()) > 1)
            r.push_back(std::atoi(t.c_str()));
    return r;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 7 && !std::strcmp(argv[1], "--enfant"))
        return Enfant(argv[2], std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]), argv[6]);
    benchmark::Initialize(&argc, argv);
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--grand")) {
            Parametres.Photos = {100, 200, 400};
            Parametres.Points = 10000;
        } else if (i + 1 < argc && !std::strcmp(argv[i], "--photos")) {
            Parametres.Photos = Liste(argv[++i]);
        } else if (i + 1 < argc && !std::strcmp(argv[i], "--points")) {
            Parametres.Points = std::max(2, std::atoi(argv[++i]));
        } else if (i + 1 < argc && !std::strcmp(argv[i], "--travailleurs")) {
            Parametres.Travailleurs = std::atoi(argv[++i]);
        }
    }
    if (Parametres.Photos.empty())
        return 2;
    const TDossierTemporaire dossier;
    Dossier = dossier.Chemin;
    EcritDonnees(dossier);
    auto* b = benchmark::RegisterBenchmark("BM_MemoireRun", BM_MemoireRun);
    for (const int32_t n : Parametres.Photos)
        b->Arg(n);
    b->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    Affiche();
    // The formula must account for the measured peak of every size.
    if (Echec)
        return 1;
    for (const auto& [n, m] : Mesures)
        if (std::fabs(m.PicWait4 / (m["depart"] + Termes(m).Pic()) - 1) > EcartMaxi)
            return 1;
    return 0;
}
