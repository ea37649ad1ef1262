#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "Calcul.h"
#include "DossierTemporaire.h"
#include "FenetreFactice.h"
#include "OctetsCles.h"
#include "Projet.h"
#include "Systeme.h"

#if !LIGAPT_WINDOWS
#include "TubeSansEcrivain.h"
#endif

namespace fs = std::filesystem;

namespace {

// A project opened in a fresh folder, whose photographs are given as written in the project.
class RefusCalculTest : public ::testing::Test {
protected:
    void SetUp() override { Ancien = fs::current_path(); }
    void TearDown() override { fs::current_path(Ancien); }

    // The project in `dossier` (the scratch folder itself when empty).
    void Ouvre(const std::vector<std::string>& photos, const std::string& dossier = "") {
        const std::string d = dossier.empty() ? "" : dossier + "/";
        D.Ecrit(d + "cam.txt", "a\nb\nc\n480 360\n");
        D.Ecrit(d + "points.txt", "1\n");
        std::string cvn = "points.txt\n";
        for (const std::string& p : photos) {
            cvn += "\"" + p + "\"\n0\ncam.txt\n0\n0\n";
            if (!fs::exists(D / (d + p)))
                D.Ecrit(d + p, "P5\n480 360\n255\n");
        }
        ASSERT_EQ(OuvreProjet(Etat, Fenetre, D.Ecrit(d + "scene.cvn", cvn)), TResultatOuverture::Complete);
    }
    std::string Refus(uint8_t mode) {
        Etat.Mode = mode;
        return RefusCalcul(Etat, 2);
    }

    fs::path Ancien;
    TDossierTemporaire D;
    TEtat Etat;
    TFenetreFactice Fenetre;
};

// PGM photographs in the project's folder are their own reduced images in a tie-point run: the run is
// refused, naming the photograph and the file, and nothing is written. The assembly-table run, whose
// reduced images carry "-TA", may go.
TEST_F(RefusCalculTest, DesPhotosPgmNeSontPasRemplaceesParLeurImageReduite) {
    Ouvre({"vue_00.pgm", "vue_01.pgm"});
    EXPECT_EQ(Refus(ModeLiaison),
              "Calcul refusé : le fichier vue_00.pgm (image réduite de la photo vue_00.pgm) "
              "est aussi la photo vue_00.pgm, que le calcul écraserait.");
    EXPECT_EQ(Refus(ModeTableau), "");
    // The same photographs in a folder of their own have their reduced images beside the project.
    Ouvre({"photos/vue_00.pgm", "photos/vue_01.pgm"});
    EXPECT_EQ(Refus(ModeLiaison), "");
}

// Every file a run writes is compared with every input as the file system sees it: by another name, a
// hard link or a symbolic link. A file that does not exist yet, or an earlier run's output, is no clash.
TEST_F(RefusCalculTest, ToutFichierEcritEstCompareAuxEntrees) {
    const struct {
        const char* sortie; // made a link to `cible` before the check
        const char* cible;
        bool symbolique;
        uint8_t mode;
        std::string refus; // "" when the run may go
    } cas[] = {
        {"vue_00.key", "cam.txt", true, ModeLiaison,
         "Calcul refusé : le fichier vue_00.key (points d'intérêt de la photo photos/vue_00.jpg) est aussi "
         "le "
         "fichier caméra cam.txt de la photo photos/vue_00.jpg, que le calcul écraserait."},
        {"vue_01-TA.pgm", "photos/vue_01.jpg", false, ModeTableau,
         "Calcul refusé : le fichier vue_01-TA.pgm (image réduite de la photo photos/vue_01.jpg) est aussi "
         "la "
         "photo photos/vue_01.jpg, que le calcul écraserait."},
        {"scene-match.cvn", "scene.cvn", false, ModeLiaison,
         "Calcul refusé : le fichier scene-match.cvn (points de liaison) est aussi le projet " +
             (D / "scene.cvn") + ", que le calcul écraserait."},
        {"scene-TA-match.cvn", "points.txt", true, ModeTableau,
         "Calcul refusé : le fichier scene-TA-match.cvn (points de liaison) est aussi le fichier de points "
         "points.txt, que le calcul écraserait."},
        {"scene.tas", "photos/vue_00.jpg", true, ModeTableau,
         "Calcul refusé : le fichier " + (D / "scene.tas") +
             " (tableau d'assemblage) est aussi la photo photos/vue_00.jpg, que le calcul écraserait."},
        // A tie-point run reads the assembly table but never writes it.
        {"scene.tas", "photos/vue_00.jpg", true, ModeLiaison, ""},
        {"vue_00.pgm", "absente.jpg", true, ModeLiaison, ""},
        {"vue_00.pgm", "", false, ModeLiaison, ""}, // an ordinary earlier output
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(std::string(c.sortie) + " -> " + c.cible);
        fs::current_path(Ancien);
        fs::remove_all(D.Chemin);
        fs::create_directories(D.Chemin);
        Ouvre({"photos/vue_00.jpg", "photos/vue_01.jpg"});
        const std::string sortie = D / c.sortie;
        if (std::string(c.cible).empty())
            D.Ecrit(c.sortie, "P5\n240 180\n255\n");
        else if (c.symbolique)
            fs::create_symlink(D / c.cible, sortie);
        else
            fs::create_hard_link(D / c.cible, sortie);
        EXPECT_EQ(Refus(c.mode), c.refus);
    }
}

// The report is written by every run: should an input become it after the opening, the run is refused.
TEST_F(RefusCalculTest, LeRapportEstCompareAussi) {
    Ouvre({"photos/vue_00.jpg"});
    fs::remove(D / "scene-match.txt");
    fs::create_hard_link(D / "photos/vue_00.jpg", D / "scene-match.txt");
    EXPECT_EQ(Refus(ModeLiaison), "Calcul refusé : le fichier scene-match.txt (rapport) est aussi la photo "
                                  "photos/vue_00.jpg, que le calcul écraserait.");

#if !LIGAPT_WINDOWS
    // Nor may it become the assembly table, which a tie-point run reads and an assembly-table run writes.
    const std::string tas = D.Ecrit("scene.tas", "vue_00\n");
    fs::remove(D / "scene-match.txt");
    fs::create_symlink("scene.tas", D / "scene-match.txt");
    for (const uint8_t mode : {ModeLiaison, ModeTableau}) {
        EXPECT_EQ(Refus(mode), "Calcul refusé : le fichier scene-match.txt (rapport) et le fichier " + tas +
                                   " (tableau d'assemblage) sont un seul et même fichier : l'un écraserait "
                                   "l'autre.");
    }
    EXPECT_EQ(LitFichier(tas), "vue_00\n");
#endif
}

// Base names equal without regard to letter case would share their lines of the assembly table, which
// finds names that way: refused on every system, naming both photographs.
TEST_F(RefusCalculTest, NomsDeBaseQuiNeDifferentQueParLaCasse) {
    const struct {
        std::vector<std::string> photos;
        std::string refus;
    } cas[] = {
        {{"V.ppm", "w.ppm", "photos/v.ppm"},
         "Les photos V.ppm et photos/v.ppm ont des noms de base (V et v) qui ne diffèrent que par la casse : "
         "le "
         "tableau d'assemblage les confondrait. Renommez l'une d'elles."},
        {{"Vol/IMG_1.JPG", "img_1.tif"},
         "Les photos Vol/IMG_1.JPG et img_1.tif ont des noms de base (IMG_1 et img_1) qui ne diffèrent que "
         "par "
         "la casse"},
        {{"a/IMG_1.jpg", "b/IMG_1.tif"},
         "Les photos a/IMG_1.jpg et b/IMG_1.tif ont le même nom de base (IMG_1)"},
        {{"IMG_1.jpg", "IMG_11.jpg", "IMG-1.jpg"}, ""},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.photos.front());
        fs::current_path(Ancien);
        Ouvre(c.photos);
        for (const uint8_t mode : {ModeLiaison, ModeTableau}) {
            const std::string r = Refus(mode);
            EXPECT_EQ(r.substr(0, c.refus.size()), c.refus) << r;
            EXPECT_EQ(r.empty(), c.refus.empty()) << r;
        }
    }
}

} // namespace

namespace {

// A PGM of `largeur` x `hauteur` grey pixels, whole: the reduced image an earlier run would keep.
std::string PgmEntier(int largeur, int hauteur) {
    return "P5\n" + std::to_string(largeur) + " " + std::to_string(hauteur) + "\n255\n" +
           std::string(static_cast<size_t>(largeur) * static_cast<size_t>(hauteur), '\x80');
}

} // namespace

// At a factor of 1 a whole PGM photograph beside the project is already its own reduced image: the run
// keeps it and writes nothing over it, so it may go. A photograph the run would rewrite (another size,
// or cut short) is still refused.
TEST_F(RefusCalculTest, UnePhotoQuiEstDejaSonImageReduiteNEstPasEcrasee) {
    D.Ecrit("vue_00.pgm", PgmEntier(480, 360));
    D.Ecrit("vue_01.pgm", PgmEntier(480, 360));
    Ouvre({"vue_00.pgm", "vue_01.pgm"});
    Etat.Mode = ModeLiaison;
    EXPECT_EQ(RefusCalcul(Etat, 1), "");
    EXPECT_NE(RefusCalcul(Etat, 2), "");
    D.Ecrit("vue_01.pgm", PgmEntier(480, 360).substr(1000));
    EXPECT_EQ(RefusCalcul(Etat, 1),
              "Calcul refusé : le fichier vue_01.pgm (image réduite de la photo vue_01.pgm) "
              "est aussi la photo vue_01.pgm, que le calcul écraserait.");
}

// The extractor takes no reduced image of more than 2^28 pixels, and one whose extractor would start
// must fit in the memory available (given here: 0 when unknown, then without bound). Such a run is
// refused before any image is written, naming the smallest factor at which every photograph passes both,
// and the photograph that needs it; a size of no pixel at all is refused as such.
TEST_F(RefusCalculTest, ImageReduiteTropGrandePourLExtracteur) {
    constexpr uint64_t Mo = uint64_t{1} << 20;
    const struct {
        std::vector<const char*> tailles; // of photos/vue_00.jpg, photos/vue_01.jpg...
        int32_t reduc;
        uint64_t disponible;
        int cles; // the photograph with a valid keypoint file for its reduced size, -1 for none
        std::string refus;
    } cas[] = {
        {{"20000 15000"},
         1,
         0,
         -1,
         "Calcul refusé : l'image réduite de la photo photos/vue_00.jpg ferait 20000 x 15000 pixels au "
         "sous-échantillonnage 1, plus que les 268435456 pixels que le programme d'extraction accepte. Un "
         "sous-échantillonnage d'au moins 2 convient."},
        {{"40000 30000"},
         2,
         0,
         -1,
         "ferait 20000 x 15000 pixels au sous-échantillonnage 2, plus que les 268435456 "
         "pixels que le programme d'extraction accepte. Un sous-échantillonnage d'au moins "
         "3 convient."},
        {{"16384 16384"}, 1, 0, -1, ""}, // exactly 2^28
        {{"3 3"}, 8, 0, -1, "Image réduite de taille 0 x 0 impossible pour la photo photos/vue_00.jpg"},
        // 452 MP with 23430 Mo: factor 2 is within the pixel limit but its extractor needs 26966 Mo.
        {{"26000 17400"},
         1,
         23430 * Mo,
         -1,
         "Calcul refusé : l'image réduite de la photo photos/vue_00.jpg ferait 26000 x 17400 pixels au "
         "sous-échantillonnage 1, plus que les 268435456 pixels que le programme d'extraction accepte. Un "
         "sous-échantillonnage d'au moins 3 convient."},
        {{"26000 17400"},
         2,
         23430 * Mo,
         -1,
         "La photo photos/vue_00.jpg (image réduite de 13000 x 8700 pixels) ne tient pas en mémoire pour "
         "l'extraction de ses points d'intérêt : il lui faut 26966 Mo, et 23430 Mo seulement sont "
         "disponibles. Un sous-échantillonnage d'au moins 3 convient."},
        {{"26000 17400"}, 3, 23430 * Mo, -1, ""},
        {{"26000 17400"}, 2, 23430 * Mo, 0, ""}, // its keypoints are there: no extractor starts
        {{"26000 17400"}, 2, 0, -1, ""},
        // Several over: the factor that fits them all, with the photograph that needs it.
        {{"26000 17400", "36000 25000"},
         2,
         23430 * Mo,
         -1,
         "La photo photos/vue_01.jpg (image réduite de 18000 x 12500 pixels) ne tient pas en mémoire pour "
         "l'extraction de ses points d'intérêt : il lui faut 53645 Mo, et 23430 Mo seulement sont "
         "disponibles. Un sous-échantillonnage d'au moins 4 convient."},
        {{"26000 17400", "40000 30000"},
         2,
         23430 * Mo,
         -1,
         "Calcul refusé : l'image réduite de la photo photos/vue_01.jpg ferait 20000 x 15000 pixels au "
         "sous-échantillonnage 2, plus que les 268435456 pixels que le programme d'extraction accepte. Un "
         "sous-échantillonnage d'au moins 4 convient."},
        // At another factor a keypoint file spares no extractor: vue_00 needs 4, though not refused at 2.
        {{"26000 17400", "20000 15000"},
         2,
         10240 * Mo,
         0,
         "La photo photos/vue_01.jpg (image réduite de 10000 x 7500 pixels) ne tient pas en mémoire pour "
         "l'extraction de ses points d'intérêt : il lui faut 17882 Mo, et 10240 Mo seulement sont "
         "disponibles. Un sous-échantillonnage d'au moins 4 convient. La photo photos/vue_00.jpg en a "
         "besoin."},
        // No factor fits: 1 x 1 has no pixel left at 3; no extractor fits in 100 bytes.
        {{"26000 17400", "1 1"},
         1,
         23430 * Mo,
         -1,
         "pixels que le programme d'extraction accepte. Aucun sous-échantillonnage ne convient."},
        {{"480 360"},
         2,
         100,
         -1,
         "La photo photos/vue_00.jpg (image réduite de 240 x 180 pixels) ne tient pas en mémoire pour "
         "l'extraction de ses points d'intérêt : il lui faut 11 Mo, et 0 Mo seulement sont disponibles. "
         "Aucun sous-échantillonnage ne convient."},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(std::string(c.tailles.back()) + " / " + std::to_string(c.reduc) + " / " +
                     std::to_string(c.disponible));
        fs::current_path(Ancien);
        fs::remove_all(D.Chemin);
        fs::create_directories(D.Chemin);
        std::vector<std::string> photos;
        for (size_t i = 0; i < c.tailles.size(); ++i)
            photos.push_back("photos/vue_0" + std::to_string(i) + ".jpg");
        Ouvre(photos);
        std::set<std::string> contenu = {"cam.txt", "points.txt", "scene.cvn", "scene-match.txt", "photos"};
        for (size_t i = 0; i < c.tailles.size(); ++i) {
            TPhoto& photo = *Etat.ListePhotos[i].Photo;
            std::istringstream taille(c.tailles[i]);
            taille >> photo.Largeur >> photo.Hauteur;
            if (static_cast<int>(i) == c.cles) {
                const int32_t l = static_cast<int32_t>(std::lround(photo.Largeur / double(c.reduc)));
                const int32_t h = static_cast<int32_t>(std::lround(photo.Hauteur / double(c.reduc)));
                D.Ecrit("vue_0" + std::to_string(i) + ".key",
                        Int32(1) + Int32(128) + std::string(144, '\x01') + Int32(l) + Int32(h));
                contenu.insert("vue_0" + std::to_string(i) + ".key");
            }
        }
        Etat.Mode = ModeLiaison;
        const std::string r = RefusCalcul(Etat, c.reduc, c.disponible);
        EXPECT_NE(r.find(c.refus), std::string::npos) << r;
        EXPECT_EQ(r.empty(), c.refus.empty()) << r;
        EXPECT_EQ(Contenu(D.Chemin), contenu);
    }
}

#if !LIGAPT_WINDOWS
// A file the run would write through a link to a pipe or a device, in the project's folder or out of it,
// refuses the run before anything is written, naming the file and where it leads; what is there stays.
TEST_F(RefusCalculTest, LienVersUnTubeOuUnPeripherique) {
    fs::create_directories(D.Chemin / "ailleurs");
    ASSERT_TRUE(CreeTube(D / "ailleurs/n"));
    ASSERT_TRUE(CreeTube(D / "tube"));
    std::vector<std::string> cibles = {"../ailleurs/n", "tube"};
    if (CreePeripherique(D / "ailleurs/zero", 1, 5))
        cibles.push_back("../ailleurs/zero");
    for (const std::string& cible : cibles) {
        for (const auto& [sortie, mode, role] :
             {std::tuple{"vue_01-TA.pgm", ModeTableau, "image réduite de la photo vue_01.jpg"},
              std::tuple{"vue_00.key", ModeLiaison, "points d'intérêt de la photo vue_00.jpg"},
              std::tuple{"scene-match.cvn", ModeLiaison, "points de liaison"},
              std::tuple{"scene.tas", ModeTableau, "tableau d'assemblage"}}) {
            SCOPED_TRACE(std::string(sortie) + " -> " + cible);
            fs::current_path(Ancien);
            fs::remove_all(D.Chemin / "projet");
            fs::create_directories(D.Chemin / "projet");
            D.Ecrit("projet/vue_00.jpg", "x");
            D.Ecrit("projet/vue_01.jpg", "x");
            fs::create_symlink(cible == "tube" ? "../tube" : cible, D.Chemin / "projet" / sortie);
            Ouvre({"vue_00.jpg", "vue_01.jpg"}, "projet");
            const std::string r = Refus(mode);
            EXPECT_EQ(r.rfind("Calcul refusé : le fichier ", 0), 0u) << r;
            EXPECT_NE(r.find(std::string(" (") + role + ") ne peut être écrit : il mène à "),
                      std::string::npos)
                << r;
            EXPECT_NE(r.find("qui n'est pas un fichier ordinaire"), std::string::npos) << r;
        }
    }
    EXPECT_TRUE(fs::is_fifo(D.Chemin / "ailleurs/n"));
    EXPECT_TRUE(fs::is_fifo(D.Chemin / "tube"));
}
#endif

// Two files of the run that are one file, written or kept: one photograph's keypoints or reduced image
// would be taken for another's. Refused naming both, whether the link leads to a file or to none yet.
TEST_F(RefusCalculTest, DeuxFichiersDuCalculQuiNeSontQuUn) {
    const struct {
        const char* lien;
        const char* vers;
        bool existe; // the file the link leads to is there
        uint8_t mode;
        std::string refus;
    } cas[] = {
        {"vue_00-TA.key", "vue_01-TA.key", false, ModeTableau,
         "Calcul refusé : le fichier vue_00-TA.key (points d'intérêt de la photo photos/vue_00.jpg) et le "
         "fichier vue_01-TA.key (points d'intérêt de la photo photos/vue_01.jpg) sont un seul et même "
         "fichier : l'un écraserait l'autre."},
        {"vue_00.pgm", "vue_01.pgm", true, ModeLiaison,
         "Calcul refusé : le fichier vue_00.pgm (image réduite de la photo photos/vue_00.jpg) et le fichier "
         "vue_01.pgm (image réduite de la photo photos/vue_01.jpg) sont un seul et même fichier"},
        {"scene-match.cvn", "./vue_00.key", false, ModeLiaison,
         "Calcul refusé : le fichier vue_00.key (points d'intérêt de la photo photos/vue_00.jpg) et le "
         "fichier scene-match.cvn (points de liaison) sont un seul et même fichier"},
        {"scene.tas", "scene-match.txt", true, ModeTableau,
         "et le fichier " + (D / "scene.tas") + " (tableau d'assemblage) sont un seul et même fichier"},
        // Another kind of run, or a name that no file of this run has.
        {"vue_00.pgm", "vue_01-TA.pgm", false, ModeLiaison, ""},
        {"vue_00.key", "autre.key", false, ModeLiaison, ""},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(std::string(c.lien) + " -> " + c.vers);
        fs::current_path(Ancien);
        fs::remove_all(D.Chemin);
        fs::create_directories(D.Chemin);
        Ouvre({"photos/vue_00.jpg", "photos/vue_01.jpg"});
        if (c.existe && !fs::exists(D.Chemin / c.vers))
            D.Ecrit(c.vers, "ancien");
        fs::create_symlink(c.vers, D.Chemin / c.lien);
        const std::string r = Refus(c.mode);
        EXPECT_NE(r.find(c.refus), std::string::npos) << r;
        EXPECT_EQ(r.empty(), c.refus.empty()) << r;
    }
}
