#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Calcul.h"
#include "DossierTemporaire.h"
#include "FenetreFactice.h"
#include "Projet.h"
#include "Systeme.h"

namespace fs = std::filesystem;

namespace {

// A project opened in a fresh folder, whose photographs are given as written in the project.
class RefusCalculTest : public ::testing::Test {
protected:
    void SetUp() override { Ancien = fs::current_path(); }
    void TearDown() override { fs::current_path(Ancien); }

    void Ouvre(const std::vector<std::string>& photos) {
        D.Ecrit("cam.txt", "a\nb\nc\n480 360\n");
        D.Ecrit("points.txt", "1\n");
        std::string cvn = "points.txt\n";
        for (const std::string& p : photos) {
            cvn += "\"" + p + "\"\n0\ncam.txt\n0\n0\n";
            if (!fs::exists(D / p))
                D.Ecrit(p, "P5\n480 360\n255\n");
        }
        ASSERT_EQ(OuvreProjet(Etat, Fenetre, D.Ecrit("scene.cvn", cvn)), TResultatOuverture::Complete);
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
