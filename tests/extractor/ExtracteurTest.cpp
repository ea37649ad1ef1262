// The keypoint extractor program, run as the main program runs it: directly, one argument, no shell.
#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/features2d.hpp>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "LimiteTaille.h"
#include "Programmes.h"
#include "TubeSansEcrivain.h"

namespace {

using namespace programmes;

// Grey image, row after row.
struct TImageGrise {
    int Largeur, Hauteur;
    std::string Pixels;
};

// Discs and squares of random greys over a gradient: a few hundred SIFT keypoints at 256x256.
TImageGrise Texture(int largeur, int hauteur, uint32_t graine) {
    std::mt19937 alea(graine);
    TImageGrise image{largeur, hauteur, std::string(static_cast<size_t>(largeur) * hauteur, '\0')};
    for (int y = 0; y < hauteur; ++y)
        for (int x = 0; x < largeur; ++x)
            image.Pixels[static_cast<size_t>(y) * largeur + x] =
                static_cast<char>(60 + (x + y) * 100 / (largeur + hauteur));
    const int formes = largeur * hauteur / 200;
    for (int k = 0; k < formes; ++k) {
        const int cx = static_cast<int>(alea() % largeur), cy = static_cast<int>(alea() % hauteur);
        const int r = 2 + static_cast<int>(alea() % 14);
        const char gris = static_cast<char>(alea() % 256);
        const bool carre = alea() % 2 == 0;
        for (int y = std::max(0, cy - r); y < std::min(hauteur, cy + r); ++y)
            for (int x = std::max(0, cx - r); x < std::min(largeur, cx + r); ++x)
                if (carre || (x - cx) * (x - cx) + (y - cy) * (y - cy) < r * r)
                    image.Pixels[static_cast<size_t>(y) * largeur + x] = gris;
    }
    return image;
}

std::string EnTeteSimple(const TImageGrise& image) {
    return "P5\n" + std::to_string(image.Largeur) + " " + std::to_string(image.Hauteur) + "\n255\n";
}

class Extracteur : public ::testing::Test {
protected:
    void SetUp() override { fs::create_directories(Travail); }
    // Run from the working folder, so that a file it wrongly touches there shows.
    TResultat Extrait(const std::vector<std::string>& arguments) {
        return Lance(ProgrammeExtracteur, arguments, Racine / "erreurs.txt", Travail);
    }
    // Writes the image with `enTete`, runs the extractor on it, and returns the keypoint file's bytes.
    std::string ExtraitImage(const fs::path& image, const std::string& enTete, const TImageGrise& pixels,
                             const fs::path& cles, const std::string& suite = "") {
        fs::create_directories(image.parent_path());
        EcritFichier(image, enTete + pixels.Pixels + suite);
        const TResultat r = Extrait({image.string()});
        EXPECT_EQ(r.Statut, 0) << image << " : " << r.Erreur;
        EXPECT_EQ(r.Erreur, "");
        return LitFichier(cles);
    }

    TDossierTemporaire Dossier;
    const fs::path Racine = Dossier.Chemin;
    const fs::path Travail = Racine / "travail"; // images and keypoint files: nothing else may appear there
};

TEST_F(Extracteur, EcritLesPointsDOpenCVDansLeFormatAttendu) {
    const TImageGrise image = Texture(256, 256, 1);
    ExtraitImage(Travail / "image.pgm", EnTeteSimple(image), image, Travail / "image.key");
    EXPECT_EQ(Contenu(Travail), (std::set<std::string>{"image.pgm", "image.key"}));
    const std::vector<TCle> cles = LitCles(Travail / "image.key");

    cv::setNumThreads(1);
    cv::Mat mat(image.Hauteur, image.Largeur, CV_8UC1, const_cast<char*>(image.Pixels.data()));
    std::vector<cv::KeyPoint> attendus;
    cv::Mat descripteurs;
    cv::SIFT::create(0, 3, 0.04, 10, 1.6, CV_8U)
        ->detectAndCompute(mat, cv::noArray(), attendus, descripteurs);
    ASSERT_GE(attendus.size(), 50u);
    ASSERT_EQ(cles.size(), attendus.size());
    for (size_t i = 0; i < cles.size(); ++i) {
        const TCle& c = cles[i];
        const cv::KeyPoint& a = attendus[i];
        SCOPED_TRACE("point " + std::to_string(i));
        EXPECT_EQ(c.X, a.pt.x);
        EXPECT_EQ(c.Y, a.pt.y);
        EXPECT_EQ(c.Echelle, a.size / 2);
        EXPECT_NEAR(c.Orientation, a.angle * std::numbers::pi / 180, 1e-6);
        EXPECT_TRUE(std::equal(c.Descripteur.begin(), c.Descripteur.end(),
                               descripteurs.ptr<unsigned char>(static_cast<int>(i))));
        EXPECT_TRUE(c.X >= 0 && c.X < 256 && c.Y >= 0 && c.Y < 256) << c.X << " " << c.Y;
        EXPECT_GT(c.Echelle, 0);
        EXPECT_TRUE(c.Orientation >= -std::numbers::pi && c.Orientation <= 2 * std::numbers::pi)
            << c.Orientation;
    }
}

// Headers in every form the format allows, names with blanks or dotted folders: the same keypoints, in a
// file named after the image.
TEST_F(Extracteur, LitTousLesEnTetesEtNommeLeFichierDApresLImage) {
    TImageGrise image = Texture(256, 256, 2);
    image.Pixels[0] = '\n'; // must stay a pixel even after a header ending in a lone carriage return
    const std::string reference = ExtraitImage(Racine / "reference" / "image.pgm", EnTeteSimple(image), image,
                                               Racine / "reference" / "image.key");
    ASSERT_GT(reference.size(), 8u);

    struct TCas {
        const char* image;
        const char* cles;
        const char* enTete;
        const char* suite;
    };
    const TCas cas[] = {
        {"dossier avec blancs/image 1.pgm", "dossier avec blancs/image 1.key",
         "P5\r\n# commentaire\r\n256 256\r\n# autre commentaire\r\n255\r\n", ""},
        {"lot.2/vue", "lot.2/vue.key", "P5 256\t256 255\n", ""},
        {"a.b.pgm", "a.b.key", "P5\n#c1\n\n#c2\n256\n  256\n255\r", ""},
        {"cr.pgm", "cr.key", "P5\r256 256\r255\r", ""},
        {"commentaire final.pgm", "commentaire final.key", "P5#x\n256 256#y\n255#z\n", ""},
        {"suivi.pgm", "suivi.key", "P5\n256 256\n255\n", "P5\n1 1\n255\n\x07"},
    };
    for (const TCas& c : cas) {
        SCOPED_TRACE(c.image);
        EXPECT_EQ(ExtraitImage(Travail / c.image, c.enTete, image, Travail / c.cles, c.suite), reference);
    }
}

TEST_F(Extracteur, ImageSansPointDonneUnFichierVide) {
    struct TCas {
        const char* nom;
        TImageGrise image;
    };
    const TCas cas[] = {
        {"gris.pgm", {64, 64, std::string(64 * 64, '\x80')}},
        {"point.pgm", {1, 1, std::string(1, '\x10')}},
        {"ligne.pgm", {300, 1, Texture(300, 1, 3).Pixels}},
        {"minuscule.pgm", {3, 2, std::string("\x00\xff\x00\xff\x00\xff", 6)}},
    };
    for (const TCas& c : cas) {
        SCOPED_TRACE(c.nom);
        const fs::path image = Travail / c.nom;
        const std::string cles =
            ExtraitImage(image, EnTeteSimple(c.image), c.image, fs::path(image).replace_extension(".key"));
        EXPECT_EQ(cles, std::string("\0\0\0\0\x80\0\0\0", 8));
    }
}

// Whatever is wrong with the image: status 1, a message naming it, and no keypoint content left, not even
// an older one (emptied, so that its permissions and a link to it stay), nor any temporary file.
TEST_F(Extracteur, RefuseLesImagesInvalides) {
    std::mt19937 alea(4);
    std::string hasard(1000, '\0');
    for (char& o : hasard)
        o = static_cast<char>(alea() % 256);
    hasard[0] = '\0';
    const std::string pixels(64 * 64, '\x55');
    struct TCas {
        const char* description;
        std::string contenu;
        bool existe;
    };
    const TCas cas[] = {
        {"octets quelconques", hasard, true},
        {"fichier vide", "", true},
        {"couleur P6", "P6\n64 64\n255\n" + pixels + pixels + pixels, true},
        {"PGM texte P2", "P2\n2 1\n255\n0 255\n", true},
        {"16 bits", "P5\n64 32\n65535\n" + pixels, true},
        {"valeur maximale 100", "P5\n64 64\n100\n" + pixels, true},
        {"valeur maximale démesurée", "P5\n64 64\n99999999999999999999999\n" + pixels, true},
        {"pixels tronqués", "P5\n64 64\n255\n" + pixels.substr(1), true},
        {"taille démesurée", "P5\n100000 100000\n255\n" + pixels, true},
        {"largeur démesurée", "P5\n4294967297 1\n255\n" + pixels, true},
        {"largeur nulle", "P5\n0 64\n255\n", true},
        {"largeur négative", "P5\n-64 64\n255\n" + pixels, true},
        {"largeur non numérique", "P5\n64x 64\n255\n" + pixels, true},
        {"signature collée", "P564 64\n255\n" + pixels, true},
        {"en-tête coupé", "P5\n64 64\n255", true},
        {"commentaire jusqu'à la fin", "P5\n64 64\n# fin", true},
        {"image absente", "", false},
    };
    for (const TCas& c : cas) {
        SCOPED_TRACE(c.description);
        fs::remove_all(Travail);
        fs::create_directories(Travail);
        const fs::path image = Travail / "image.pgm";
        if (c.existe)
            EcritFichier(image, c.contenu);
        EcritFichier(Travail / "image.key", std::string("\x01\0\0\0\x80\0\0\0", 8)); // left by an earlier run
        const TResultat r = Extrait({image.string()});
        EXPECT_EQ(r.Statut, 1);
        EXPECT_NE(r.Erreur.find(image.string()), std::string::npos) << r.Erreur;
        const std::set<std::string> attendus =
            c.existe ? std::set<std::string>{"image.pgm", "image.key"} : std::set<std::string>{"image.key"};
        EXPECT_EQ(Contenu(Travail), attendus);
        EXPECT_EQ(LitFichier(Travail / "image.key"), "");
    }
}

TEST_F(Extracteur, RefuseDEcraserCeQuiNEstPasSonFichier) {
    const TImageGrise image = Texture(64, 64, 5);
    // An image named like its own keypoint file: it must not be replaced or removed.
    const std::string contenu = EnTeteSimple(image) + image.Pixels;
    EcritFichier(Travail / "photo.key", contenu);
    TResultat r = Extrait({(Travail / "photo.key").string()});
    EXPECT_EQ(r.Statut, 1);
    EXPECT_NE(r.Erreur.find("photo.key"), std::string::npos) << r.Erreur;
    EXPECT_EQ(LitFichier(Travail / "photo.key"), contenu);

    // A folder where the keypoint file should go: the rename fails, the folder stays, no temporary file.
    EcritFichier(Travail / "image.pgm", contenu);
    fs::create_directory(Travail / "image.key");
    r = Extrait({(Travail / "image.pgm").string()});
    EXPECT_EQ(r.Statut, 1);
    EXPECT_NE(r.Erreur.find("image.key"), std::string::npos) << r.Erreur;
    EXPECT_TRUE(fs::is_directory(Travail / "image.key"));
    EXPECT_EQ(Contenu(Travail), (std::set<std::string>{"photo.key", "image.pgm", "image.key"}));
}

// The keypoint file it replaces keeps its permissions; through a symbolic link, the file the link points
// to is replaced and the link stays.
TEST_F(Extracteur, RemplaceGardeLienEtPermissions) {
    const TImageGrise image = Texture(64, 64, 8);
    EcritFichier(Travail / "image.pgm", EnTeteSimple(image) + image.Pixels);
    const fs::path cible = Racine / "cles" / "image.key";
    fs::create_directory(cible.parent_path());
    EcritFichier(cible, "ancien");
    fs::permissions(cible, fs::perms(0600));
    fs::create_symlink(cible, Travail / "image.key");
    const TResultat r = Extrait({(Travail / "image.pgm").string()});
    EXPECT_EQ(r.Statut, 0) << r.Erreur;
    EXPECT_TRUE(fs::is_symlink(Travail / "image.key"));
    EXPECT_EQ(fs::status(cible).permissions(), fs::perms(0600));
    EXPECT_EQ(LitFichier(cible), LitFichier(Travail / "image.key"));
    EXPECT_GE(LitCles(cible).size(), 1u);
    EXPECT_EQ(Contenu(cible.parent_path()), std::set<std::string>{"image.key"});

    // One left unreadable: the program that reads it back gets it readable and writable by its owner.
    fs::permissions(cible, fs::perms(0040));
    EXPECT_EQ(Extrait({(Travail / "image.pgm").string()}).Statut, 0);
    EXPECT_EQ(fs::status(cible).permissions(), fs::perms(0640));
}

// Its image a pipe, or its keypoint file a link to a pipe or a device: refused at once, naming it, and
// what is there stays as it was.
TEST_F(Extracteur, FichiersQuiNeSontPasOrdinaires) {
    ASSERT_TRUE(CreeTube((Travail / "tube.pgm").string()));
    TResultat r;
    SansAttendreLeTube((Travail / "tube.pgm").string(),
                       [&] { r = Extrait({(Travail / "tube.pgm").string()}); });
    EXPECT_EQ(r.Statut, 1);
    EXPECT_NE(r.Erreur.find("tube.pgm n'est pas un fichier ordinaire"), std::string::npos) << r.Erreur;

    const TImageGrise image = Texture(64, 64, 8);
    EcritFichier(Travail / "image.pgm", EnTeteSimple(image) + image.Pixels);
    ASSERT_TRUE(CreeTube((Racine / "n").string()));
    fs::create_symlink(Racine / "n", Travail / "image.key");
    r = Extrait({(Travail / "image.pgm").string()});
    EXPECT_EQ(r.Statut, 1);
    EXPECT_NE(r.Erreur.find("qui n'est pas un fichier ordinaire"), std::string::npos) << r.Erreur;
    EXPECT_TRUE(fs::is_fifo(Racine / "n"));
    EXPECT_TRUE(fs::is_symlink(Travail / "image.key"));
    EXPECT_EQ(Contenu(Travail), (std::set<std::string>{"tube.pgm", "image.pgm", "image.key"}));
}

// A file-size limit (ulimit -f) below the keypoint file's size: the write fails and is reported like any
// other failure, naming the file, instead of the signal killing the program; nothing is left behind.
TEST_F(Extracteur, LimiteDeTailleSignaleeCommeUnEchec) {
    const TImageGrise image = Texture(256, 256, 9);
    EcritFichier(Travail / "image.pgm", EnTeteSimple(image) + image.Pixels);
    const fs::path journal = Racine / "erreurs.txt";
    EXPECT_EQ(LanceSousLimiteTaille(ProgrammeExtracteur, {(Travail / "image.pgm").string()}, 4096,
                                    journal.string(), Travail.string()),
              1);
    const std::string erreurs = LitFichier(journal);
    EXPECT_NE(erreurs.find("Erreur d'écriture dans le fichier " + (Travail / "image.key").string()),
              std::string::npos)
        << erreurs;
    EXPECT_EQ(Contenu(Travail), std::set<std::string>{"image.pgm"});
}

// No argument, two arguments, or an empty one.
TEST_F(Extracteur, ExigeExactementUnArgument) {
    const TImageGrise image = Texture(64, 64, 6);
    EcritFichier(Travail / "a.pgm", EnTeteSimple(image) + image.Pixels);
    EcritFichier(Travail / "b.pgm", EnTeteSimple(image) + image.Pixels);
    EcritFichier(Travail / ".key", "");
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{}, {(Travail / "a.pgm").string(), (Travail / "b.pgm").string()}, {""}}) {
        const TResultat r = Extrait(arguments);
        EXPECT_EQ(r.Statut, 1);
        EXPECT_NE(r.Erreur, "");
        EXPECT_EQ(Contenu(Travail), (std::set<std::string>{"a.pgm", "b.pgm", ".key"}));
    }
}

TEST_F(Extracteur, DeuxExecutionsDonnentLeMemeFichier) {
    const TImageGrise image = Texture(640, 480, 7);
    const std::string premier =
        ExtraitImage(Travail / "image.pgm", EnTeteSimple(image), image, Travail / "image.key");
    ASSERT_GT(premier.size(), 8 + 200 * TailleEnregistrement);
    fs::rename(Travail / "image.key", Racine / "premier.key");
    EXPECT_EQ(ExtraitImage(Travail / "image.pgm", EnTeteSimple(image), image, Travail / "image.key"),
              premier);
}

} // namespace
