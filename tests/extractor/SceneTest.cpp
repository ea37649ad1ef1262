// The synthetic scene generator, and the extractor on its photographs: keypoints matched between two
// overlapping views must land on the same world point, with orientations and scales that follow the
// views' known rotations and scale changes.
#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/features2d.hpp>

#include <algorithm>
#include <cmath>
#include <map>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "Programmes.h"

namespace {

using namespace programmes;

// The test reads a map's rotation as atan2(D, A) and its scale as hypot(A, D), which holds when
// the map is a rotation and scaling plus a shift.
struct TCarte {
    double A, B, C, D, E, F; // X = A*x + B*y + C, Y = D*x + E*y + F
};

struct TScene {
    std::map<std::string, TCarte> Cartes;
    std::vector<std::string> Couples; // "NOM1 NOM2"
};

// Parses the generator's transforms.txt line by line. A line starting with photo gives a name and
// the coefficients A to F in that order, a repeated name keeping the last ones. A line starting
// with couple gives a pair, kept in file order, and any other line is skipped.
TScene LitTransformations(const fs::path& nom) {
    TScene scene;
    std::istringstream texte(LitFichier(nom));
    std::string ligne;
    while (std::getline(texte, ligne)) {
        std::istringstream champs(ligne);
        std::string mot, nom1, nom2;
        champs >> mot;
        if (mot == "photo") {
            // Zero-initialised, so fields missing from the line leave their coefficients at 0.
            TCarte c{};
            champs >> nom1 >> c.A >> c.B >> c.C >> c.D >> c.E >> c.F;
            scene.Cartes[nom1] = c;
        } else if (mot == "couple") {
            champs >> nom1 >> nom2;
            scene.Couples.push_back(nom1 + " " + nom2);
        }
    }
    return scene;
}

TResultat Genere(const fs::path& dossier, std::vector<std::string> options, const fs::path& journal) {
    // --sortie and the folder go ahead of the test's own options; no working folder is passed, so
    // the generator runs in the test's current folder.
    options.insert(options.begin(), {"--sortie", dossier.string()});
    return Lance(ProgrammeScene, options, journal);
}

double Mediane(std::vector<double> v) {
    // Upper median for an even size: with 4 values it returns the third smallest; callers ensure
    // the vector is not empty.
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
    return v[v.size() / 2];
}

TEST(SceneSynthetique, FichiersDuProjetEtMemeSceneParGraine) {
    TDossierTemporaire d;
    const std::vector<std::string> options{"--nombre",  "3",   "--largeur", "320",
                                           "--hauteur", "240", "--graine",  "3"};
    ASSERT_EQ(Genere(d.Chemin / "a", options, d.Chemin / "journal").Statut, 0);
    ASSERT_EQ(Genere(d.Chemin / "b", options, d.Chemin / "journal").Statut, 0);
    std::vector<std::string> autre = options;
    // The last option is the seed's value, so c differs from a by its seed only.
    autre.back() = "4";
    ASSERT_EQ(Genere(d.Chemin / "c", autre, d.Chemin / "journal").Statut, 0);

    const std::set<std::string> attendus{"camera.txt", "points.txt", "scene.cvn", "transforms.txt",
                                         "vue_01.ppm", "vue_02.ppm", "vue_03.ppm"};
    ASSERT_EQ(Contenu(d.Chemin / "a"), attendus);
    for (const std::string& f : attendus)
        EXPECT_EQ(LitFichier(d.Chemin / "a" / f), LitFichier(d.Chemin / "b" / f)) << f;
    EXPECT_NE(LitFichier(d.Chemin / "a" / "vue_01.ppm"), LitFichier(d.Chemin / "c" / "vue_01.ppm"));

    EXPECT_EQ(LitFichier(d.Chemin / "a" / "scene.cvn"), "points.txt\n"
                                                        "vue_01.ppm 1\n0\ncamera.txt\n0\n0\n"
                                                        "vue_02.ppm 2\n0\ncamera.txt\n0\n0\n"
                                                        "vue_03.ppm 3\n0\ncamera.txt\n0\n0\n");
    std::istringstream camera(LitFichier(d.Chemin / "a" / "camera.txt"));
    std::string ligne;
    // Only the fourth line of camera.txt is checked: it carries the image size.
    for (int i = 0; i < 4; ++i)
        std::getline(camera, ligne);
    EXPECT_EQ(ligne, "320 240");
    // A binary PPM header of 15 bytes, then 3 bytes per pixel: 15 + 320 * 240 * 3 = 230415 bytes.
    EXPECT_EQ(LitFichier(d.Chemin / "a" / "vue_01.ppm").size(),
              std::string("P6\n320 240\n255\n").size() + 320 * 240 * 3);
    // Side by side on a grid of two columns, half overlapping: the diagonal pair overlaps by a quarter.
    EXPECT_EQ(LitTransformations(d.Chemin / "a" / "transforms.txt").Couples,
              (std::vector<std::string>{"vue_01.ppm vue_02.ppm", "vue_01.ppm vue_03.ppm"}));

    // An unknown format or zero views makes the generator exit with status 1.
    EXPECT_EQ(Genere(d.Chemin / "e", {"--format", "jpeg"}, d.Chemin / "journal").Statut, 1);
    EXPECT_EQ(Genere(d.Chemin / "e", {"--nombre", "0"}, d.Chemin / "journal").Statut, 1);
}

TEST(SceneSynthetique, PointsHomologuesSurLeMemePointDuMonde) {
    TDossierTemporaire d;
    ASSERT_EQ(Genere(d.Chemin,
                     {"--nombre", "2", "--largeur", "640", "--hauteur", "480", "--recouvrement", "0.7",
                      "--graine", "1", "--format", "pgm"},
                     d.Chemin / "journal")
                  .Statut,
              0);
    const TScene scene = LitTransformations(d.Chemin / "transforms.txt");
    ASSERT_EQ(scene.Couples, std::vector<std::string>{"vue_01.pgm vue_02.pgm"});
    const TCarte c1 = scene.Cartes.at("vue_01.pgm"), c2 = scene.Cartes.at("vue_02.pgm");
    const double theta1 = std::atan2(c1.D, c1.A), theta2 = std::atan2(c2.D, c2.A);
    const double s1 = std::hypot(c1.A, c1.D), s2 = std::hypot(c2.A, c2.D);
    // The views must differ enough in rotation for a wrong sense of the orientation to show.
    ASSERT_GT(std::abs(theta2 - theta1), 6 * std::numbers::pi / 180);

    std::vector<TCle> cles[2];
    cv::Mat descripteurs[2];
    for (int i = 0; i < 2; ++i) {
        const fs::path image = d.Chemin / (i == 0 ? "vue_01.pgm" : "vue_02.pgm");
        // No working folder: the keypoint file lands next to the image, found below by swapping
        // the extension for .key.
        const TResultat r = Lance(ProgrammeExtracteur, {image.string()}, d.Chemin / "journal");
        ASSERT_EQ(r.Statut, 0) << r.Erreur;
        cles[i] = LitCles(fs::path(image).replace_extension(".key"));
        ASSERT_GE(cles[i].size(), 200u);
        // BFMatcher with NORM_L2 works on float rows, so the descriptor bytes are copied into a
        // CV_32F matrix, one row per keypoint.
        descripteurs[i].create(static_cast<int>(cles[i].size()), 128, CV_32F);
        for (size_t k = 0; k < cles[i].size(); ++k)
            for (int j = 0; j < 128; ++j)
                descripteurs[i].at<float>(static_cast<int>(k), j) =
                    cles[i][k].Descripteur[static_cast<size_t>(j)];
    }
    std::vector<std::vector<cv::DMatch>> paires;
    // The two nearest view-2 descriptors for each view-1 descriptor, for the ratio test below.
    cv::BFMatcher(cv::NORM_L2).knnMatch(descripteurs[0], descripteurs[1], paires, 2);

    std::vector<double> ecarts, orientations, echelles;
    for (const auto& p : paires) {
        // Ratio test: a match is kept only when its best distance is at most 0.7 times the second
        // best, dropping ambiguous ones.
        if (p.size() < 2 || p[0].distance > 0.7f * p[1].distance)
            continue;
        const TCle& a = cles[0][static_cast<size_t>(p[0].queryIdx)];
        const TCle& b = cles[1][static_cast<size_t>(p[0].trainIdx)];
        // Both keypoints carried into world coordinates through their own view's map; a true match
        // lands on the same point.
        const double ax = c1.A * a.X + c1.B * a.Y + c1.C, ay = c1.D * a.X + c1.E * a.Y + c1.F;
        const double bx = c2.A * b.X + c2.B * b.Y + c2.C, by = c2.D * b.X + c2.E * b.Y + c2.F;
        ecarts.push_back(std::hypot(ax - bx, ay - by));
        // A direction turned by theta into the world: a1 + theta1 = a2 + theta2.
        const double difference =
            std::remainder(a.Orientation + theta1 - b.Orientation - theta2, 2 * std::numbers::pi);
        orientations.push_back(std::abs(difference));
        // Keypoint scales in world units should agree, so a.Echelle * s1 over b.Echelle * s2 is
        // near 1 for a true match.
        echelles.push_back(a.Echelle * s1 / (b.Echelle * s2));
    }
    ASSERT_GE(ecarts.size(), 40u);
    // A match whose world points lie within 1.5 units counts as right; at least 90% must be.
    const auto justes = std::count_if(ecarts.begin(), ecarts.end(), [](double e) { return e < 1.5; });
    EXPECT_GE(static_cast<double>(justes), 0.9 * static_cast<double>(ecarts.size()));
    EXPECT_LT(Mediane(ecarts), 0.5);
    // SIFT's orientations are good to a degree or two; the wrong sense would be off by twice the rotation.
    EXPECT_LT(Mediane(orientations), 4 * std::numbers::pi / 180);
    EXPECT_NEAR(Mediane(echelles), 1.0, 0.03);
}

} // namespace
