// Whole runs through the real window, driven by ligapt-e2e on synthetic projects of known geometry.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>

#include "DossierTemporaire.h"
#include "LancementProgramme.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

const std::string Pilote = LIGAPT_BIN_DIR "/ligapt-e2e";
const std::string Generateur = LIGAPT_BIN_DIR "/genere_scene";

std::vector<std::string> Lignes(const std::string& texte) {
    std::vector<std::string> r;
    std::stringstream s(texte);
    std::string l;
    while (std::getline(s, l))
        r.push_back(l);
    return r;
}

struct TSortie {
    int Statut = -1;
    std::string Texte; // standard output and error together
};

// Runs the program with its standard output and error going to `journal` (ExecuteEtAttend leaves them
// on the test's own) and waits for it: its status and what it wrote.
TSortie Lance(const std::string& programme, const std::vector<std::string>& arguments,
              const fs::path& journal) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, journal.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    TArgumentsProgramme argv(programme, arguments);
    pid_t pid = 0;
    const int r = posix_spawn(&pid, programme.c_str(), &actions, nullptr, argv.Argv(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (r != 0)
        return {-1000, std::strerror(r)};
    return {AttendFinProgramme(pid), LitFichier(journal)};
}

// The affine maps of the generated photographs, full-size pixel to world.
struct TAffine {
    double a, b, c, d, e, f;
    void Monde(double x, double y, double& X, double& Y) const {
        X = a * x + b * y + c;
        Y = d * x + e * y + f;
    }
    void Photo(double X, double Y, double& x, double& y) const {
        const double det = a * e - b * d;
        const double u = X - c, v = Y - f;
        x = (e * u - b * v) / det;
        y = (-d * u + a * v) / det;
    }
};

struct TScene {
    std::map<std::string, TAffine> Vues;                      // by name without extension
    std::set<std::pair<std::string, std::string>> Recouvrent; // overlap of a third or more
    int Largeur = 1200, Hauteur = 900;
};

TScene LitScene(const fs::path& dossier) {
    TScene s;
    for (const auto& l : Lignes(LitFichier(dossier / "transforms.txt"))) {
        std::stringstream ls(l);
        std::string mot, nom;
        ls >> mot;
        if (mot == "photo") {
            TAffine t{};
            ls >> nom >> t.a >> t.b >> t.c >> t.d >> t.e >> t.f;
            s.Vues[fs::path(nom).stem().string()] = t;
        } else if (mot == "couple") {
            std::string n2;
            ls >> nom >> n2;
            s.Recouvrent.insert({fs::path(nom).stem().string(), fs::path(n2).stem().string()});
        }
    }
    return s;
}

// Share of photograph a whose points fall inside photograph b.
double Part(const TScene& s, const std::string& a, const std::string& b) {
    int dedans = 0, total = 0;
    for (int i = 0; i < 40; ++i)
        for (int j = 0; j < 30; ++j) {
            double X, Y, x, y;
            s.Vues.at(a).Monde((i + 0.5) * s.Largeur / 40.0, (j + 0.5) * s.Hauteur / 30.0, X, Y);
            s.Vues.at(b).Photo(X, Y, x, y);
            ++total;
            dedans += (x >= 0 && y >= 0 && x < s.Largeur && y < s.Hauteur);
        }
    return static_cast<double>(dedans) / total;
}

std::set<std::pair<std::string, std::string>> CouplesDuTableau(const fs::path& tas) {
    std::set<std::pair<std::string, std::string>> r;
    for (const auto& l : Lignes(LitFichier(tas))) {
        std::stringstream ls(l);
        std::string p, q;
        ls >> p;
        while (ls >> q)
            r.insert({p, q});
    }
    return r;
}

// The report's table "Points communs": the count of tie points each listed pair shares.
std::map<std::pair<std::string, std::string>, int> PointsCommuns(const std::string& rapport) {
    std::map<std::pair<std::string, std::string>, int> r;
    const std::string retrait(15, ' ');
    bool dansLaTable = false;
    std::string photo;
    for (const auto& l : Lignes(rapport)) {
        if (l == "Points communs") {
            dansLaTable = true;
        } else if (dansLaTable && l.rfind("Sorties", 0) == 0) {
            break;
        } else if (dansLaTable && l.rfind(retrait, 0) == 0) {
            std::stringstream ls(l.substr(retrait.size()));
            std::string autre;
            int compte = 0;
            ls >> autre >> compte;
            r[{photo, autre}] = compte;
        } else if (dansLaTable && !l.empty()) {
            photo = l;
        }
    }
    return r;
}

// The tie-point file: for each number, the keys (photograph, column, row from the top).
struct TCle {
    std::string Photo;
    double X, Y;
};
std::map<long, std::vector<TCle>> LitPoints(const fs::path& cvn, int hauteur) {
    std::map<long, std::vector<TCle>> r;
    const auto l = Lignes(LitFichier(cvn));
    size_t i = 1;
    while (i + 4 < l.size()) {
        const std::string photo = fs::path(l[i].substr(0, l[i].find(' '))).stem().string();
        const int n = std::stoi(l[i + 4]);
        for (int k = 0; k < n; ++k) {
            std::stringstream ls(l[i + 5 + k]);
            long num;
            int valide, premiere;
            double x, ligne;
            ls >> num >> valide >> premiere >> x >> ligne;
            r[num].push_back({photo, x, hauteur - 1 - ligne});
        }
        i += 5 + static_cast<size_t>(n);
    }
    return r;
}

// The report without its times, so that two runs can be compared.
std::string SansTemps(const std::string& rapport) {
    std::string r;
    for (auto l : Lignes(rapport)) {
        for (const char* titre : {"--- Calcul des points d'intérêt ---", "--- Lecture points d'intérêt ---",
                                  "--- Appariement ---", "Numérotation", "Sorties"})
            if (l.rfind(titre, 0) == 0 && l.size() > std::strlen(titre))
                l = titre;
        r += l + "\n";
    }
    return r;
}

void Genere(const fs::path& dossier, int graine) {
    const TSortie g = Lance(Generateur,
                            {"--sortie", dossier.string(), "--nombre", "12", "--largeur", "1200", "--hauteur",
                             "900", "--graine", std::to_string(graine)},
                            dossier.parent_path() / (dossier.filename().string() + "-gen.txt"));
    ASSERT_EQ(g.Statut, 0) << g.Texte;
}

TEST(RunComplet, TableauPuisLiaisonSurUneSceneConnue) {
    TDossierTemporaire d;
    const fs::path scene = d.Chemin / "scene";
    Genere(scene, 11);
    const TScene s = LitScene(scene);
    const std::string cvn = (scene / "scene.cvn").string();

    // Assembly-table run: every pair that overlaps by a third is listed, none that does not overlap.
    const TSortie t = Lance(Pilote, {cvn, "tableau"}, d.Chemin / "tableau.txt");
    ASSERT_EQ(t.Statut, 0) << t.Texte;
    EXPECT_EQ(t.Texte.find("MESSAGE"), std::string::npos) << t.Texte;
    const auto tas = CouplesDuTableau(scene / "scene.tas");
    for (const auto& c : s.Recouvrent)
        EXPECT_TRUE(tas.count(c)) << c.first << " " << c.second;
    for (const auto& c : tas)
        EXPECT_GT(Part(s, c.first, c.second) + Part(s, c.second, c.first), 0) << c.first << " " << c.second;
    EXPECT_TRUE(fs::exists(scene / "scene-TA-match.cvn"));

    // Tie-point run, factor 2: only the pairs of the table are matched.
    const TSortie l = Lance(Pilote, {cvn, "liaison"}, d.Chemin / "liaison.txt");
    ASSERT_EQ(l.Statut, 0) << l.Texte;
    std::set<std::pair<std::string, std::string>> apparies;
    for (const auto& ligne : Lignes(l.Texte)) {
        const size_t tiret = ligne.find(" - ");
        if (tiret != std::string::npos && ligne.find(' ', tiret + 3) == std::string::npos &&
            ligne.rfind("---", 0) != 0)
            apparies.insert({ligne.substr(0, tiret), ligne.substr(tiret + 3)});
    }
    EXPECT_EQ(apparies, tas);

    // The keys of every tie point, mapped through the known transforms, agree.
    const auto points = LitPoints(scene / "scene-match.cvn", s.Hauteur);
    ASSERT_GT(points.size(), 1000u);
    size_t bons = 0;
    for (const auto& [num, cles] : points) {
        EXPECT_GE(cles.size(), 2u) << num;
        double mx = 0, my = 0;
        std::vector<std::pair<double, double>> monde;
        for (const auto& c : cles) {
            double X, Y;
            s.Vues.at(c.Photo).Monde(c.X, c.Y, X, Y);
            monde.push_back({X, Y});
            mx += X / static_cast<double>(cles.size());
            my += Y / static_cast<double>(cles.size());
        }
        bool bon = true;
        for (const auto& [X, Y] : monde)
            bon = bon && std::hypot(X - mx, Y - my) <= 1.5;
        bons += bon;
    }
    EXPECT_GE(static_cast<double>(bons), 0.95 * static_cast<double>(points.size()))
        << bons << " / " << points.size();

    // The report (created anew when the driver opens the project) holds every block of the run in order.
    const auto rapport = Lignes(LitFichier(scene / "scene-match.txt"));
    std::vector<std::string> ordre;
    for (const auto& r : rapport)
        for (const char* titre :
             {"Tableau d'assemblage", "--- Appariement ---", "--- Calcul des points d'intérêt ---",
              "Lecture des points d'intérêt", "--- Lecture points d'intérêt ---", "Numérotation",
              "Multiplicité", "Points communs", "Sorties"})
            if (r.rfind(titre, 0) == 0)
                ordre.push_back(titre);
    const std::vector<std::string> attendu = {"--- Appariement ---",
                                              "--- Calcul des points d'intérêt ---",
                                              "Lecture des points d'intérêt",
                                              "--- Lecture points d'intérêt ---",
                                              "--- Appariement ---",
                                              "Numérotation",
                                              "Multiplicité",
                                              "Points communs",
                                              "Sorties"};
    EXPECT_EQ(ordre, attendu);

    // A second run of the same kind reuses every reduced image and keypoint file.
    const auto avant = fs::last_write_time(scene / "vue_01.key");
    const TSortie l2 = Lance(Pilote, {cvn, "liaison"}, d.Chemin / "liaison2.txt");
    ASSERT_EQ(l2.Statut, 0) << l2.Texte;
    EXPECT_EQ(l2.Texte.find("Création"), std::string::npos);
    EXPECT_EQ(fs::last_write_time(scene / "vue_01.key"), avant);
    EXPECT_EQ(LitFichier(scene / "scene-match.cvn").size(), fs::file_size(scene / "scene-match.cvn"));
}

// "Nombre minimum" as the driver types it: the ".tas" holds a pair exactly when the tie points it shares,
// as the report counts them, reach the minimum. The minimums are counts of a first run, so that a pair
// lies on the boundary and the pairs are split; a value changed while typed (4 once became 14, 15 became
// 115) drops that pair.
TEST(RunComplet, NombreMinimumDecideDesCouplesDuTableau) {
    TDossierTemporaire d;
    const fs::path scene = d.Chemin / "scene";
    Genere(scene, 7);
    const std::string cvn = (scene / "scene.cvn").string();
    const TSortie premier = Lance(Pilote, {cvn, "tableau"}, d.Chemin / "premier.txt");
    ASSERT_EQ(premier.Statut, 0) << premier.Texte;
    std::vector<int> comptes;
    for (const auto& [couple, n] : PointsCommuns(LitFichier(scene / "scene-match.txt")))
        comptes.push_back(n);
    ASSERT_GE(comptes.size(), 4u);
    std::sort(comptes.begin(), comptes.end());

    for (const int minimum : {comptes.front(), comptes[comptes.size() / 2]}) {
        SCOPED_TRACE(testing::Message() << "--minpt " << minimum);
        const TSortie t = Lance(Pilote, {cvn, "tableau", "--minpt", std::to_string(minimum)},
                                d.Chemin / ("minimum-" + std::to_string(minimum) + ".txt"));
        ASSERT_EQ(t.Statut, 0) << t.Texte;
        EXPECT_EQ(t.Texte.find("MESSAGE"), std::string::npos) << t.Texte;
        EXPECT_EQ(t.Texte.find("affiché"), std::string::npos) << t.Texte; // the window kept the value
        const auto communs = PointsCommuns(LitFichier(scene / "scene-match.txt"));
        std::set<std::pair<std::string, std::string>> attendus;
        for (const auto& [couple, n] : communs)
            if (n >= minimum)
                attendus.insert(couple);
        EXPECT_EQ(CouplesDuTableau(scene / "scene.tas"), attendus);
        EXPECT_FALSE(attendus.empty());
        if (minimum > comptes.front()) {
            EXPECT_LT(attendus.size(), communs.size());
        }
    }
}

// Also run under a French locale: the outputs do not depend on it either.
TEST(RunComplet, LeNombreDeTravailleursNeChangeRien) {
    TDossierTemporaire d;
    for (const char* nom : {"un", "tous"})
        Genere(d.Chemin / nom, 5);
    for (const char* mode : {"tableau", "liaison"}) {
        const TSortie un = Lance(Pilote, {(d.Chemin / "un/scene.cvn").string(), mode, "--workers", "1"},
                                 d.Chemin / "un.txt");
        const TSortie tous =
            Lance(Pilote, {(d.Chemin / "tous/scene.cvn").string(), mode}, d.Chemin / "tous.txt");
        ASSERT_EQ(un.Statut, 0) << un.Texte;
        ASSERT_EQ(tous.Statut, 0) << tous.Texte;
    }
    for (const char* f : {"scene.tas", "scene-TA-match.cvn", "scene-match.cvn"}) {
        const std::string a = LitFichier(d.Chemin / "un" / f);
        EXPECT_FALSE(a.empty()) << f;
        EXPECT_EQ(a, LitFichier(d.Chemin / "tous" / f)) << f;
    }
    EXPECT_EQ(SansTemps(LitFichier(d.Chemin / "un/scene-match.txt")),
              SansTemps(LitFichier(d.Chemin / "tous/scene-match.txt")));
}

TEST(RunComplet, DossierEtNomsAvecBlancsEtAccents) {
    TDossierTemporaire d;
    const fs::path gen = d.Chemin / "gen";
    Genere(gen, 3);
    const fs::path chantier = d.Chemin / "Chantier été";
    fs::create_directories(chantier);
    fs::copy_file(gen / "camera.txt", chantier / "caméra 1.txt");
    fs::copy_file(gen / "points.txt", chantier / "points.txt");
    std::string cvn = "points.txt\n";
    for (int i = 1; i <= 4; ++i) {
        const std::string nom = "IMG 0" + std::to_string(i) + " été.ppm";
        fs::copy_file(gen / ("vue_0" + std::to_string(i) + ".ppm"), chantier / nom);
        cvn += "\"" + nom + "\" " + std::to_string(i) + "\n0\n\"caméra 1.txt\"\n0\n0\n";
    }
    std::ofstream(chantier / "bloc été.cvn") << cvn;
    const TSortie l =
        Lance(Pilote, {(chantier / "bloc été.cvn").string(), "liaison"}, d.Chemin / "journal.txt");
    ASSERT_EQ(l.Statut, 0) << l.Texte;
    EXPECT_TRUE(fs::exists(chantier / "IMG 01 été.key"));
    const std::string sortie = LitFichier(chantier / "bloc été-match.cvn");
    EXPECT_NE(sortie.find("\"IMG 01 été.ppm\" 1\n0\n\"caméra 1.txt\"\n"), std::string::npos)
        << sortie.substr(0, 200);
}

} // namespace
