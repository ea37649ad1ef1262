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
