/*
 * Checks CalculeStatistiques, which fills TTablesPoints from the numbered keys and writes one
 * report block for each point seen at least twice. Multiplicite and PremPhoto are indexed by point
 * number minus one. Commun is a photographs-by-photographs table filled only for pairs in list
 * order, and ClePoint is released before the call returns. Each key's Ok flag records whether its
 * scale and orientation stay within the tolerances, which are read from the window together with
 * NumInit. The fixture opens the report in a temporary folder, and Rapport closes it before
 * reading it.
 */
#include <gtest/gtest.h>

#include <limits>

#include "EtatSortiesFactice.h"
#include "FenetreSortiesFactice.h"
#include "Statistiques.h"
#include "Systeme.h"

#if !LIGAPT_WINDOWS
#include "LimiteTaille.h"
#endif

namespace {
class Statistiques : public ::testing::Test {
protected:
    void SetUp() override { etat.FSortie.Cree(dossier.Fichier("rapport.txt")); }
    std::string Rapport() {
        etat.FSortie.Ferme();
        return LitFichier(dossier.Fichier("rapport.txt"));
    }
    void Photos(int n) {
        for (int p = 0; p < n; ++p)
            AjoutePhoto(etat, NomPhoto(p));
    }

    TDossierSorties dossier;
    TEtat etat;
    TFenetreSortiesFactice fenetre;
    TTablesPoints tables;
};
} // namespace

TEST_F(Statistiques, DeuxClesSurUnePhotoEtNumeroDUnCalculPrecedent) {
    Photos(2);
    etat.NbPoints = 2; // number 1 belongs to an earlier run
    AjouteCle(etat, {0, 1, 1, 1, 0, 2});
    AjouteCle(etat, {0, 2, 2, 1, 0, 2});
    AjouteCle(etat, {1, 3, 3, 1, 0, 2});
    CalculeStatistiques(etat, fenetre, tables);

    // Point 2 counts all three keys, both of photograph 0's included, yet adds only one to the
    // pair (0, 1), which is index 1 of the flattened 2 x 2 table.
    EXPECT_EQ(tables.Multiplicite, (std::vector<int32_t>{0, 3}));
    EXPECT_EQ(tables.PremPhoto, (std::vector<int32_t>{0, 0}));
    EXPECT_EQ(tables.Commun, (std::vector<int32_t>{0, 1, 0, 0}));
    EXPECT_TRUE(tables.ClePoint.empty()); // released after the blocks
    // The later key of photograph 0 stands for it; the earlier one keeps its flag false.
    EXPECT_FALSE(etat.Keys[0].Ok);
    EXPECT_TRUE(etat.Keys[1].Ok);
    EXPECT_TRUE(etat.Keys[2].Ok);
    // The heading is NumInit, 0 here, plus the point number. Photograph 0's later key (2, 2) is
    // the one shown, and equal scales and orientations give zero deviations.
    EXPECT_EQ(Rapport(), "\n"
                         "           2\n"
                         "p0        2.00    2.00      1.00    0.00    0.00    0.00\n"
                         "p1        3.00    3.00      1.00    0.00    0.00    0.00\n");
    // The window's bar gets one position, 0, and one empty label.
    EXPECT_EQ(fenetre.PositionsBarre(), (std::vector<int32_t>{0}));
    EXPECT_EQ(fenetre.Labels, (std::vector<std::string>{""}));
}

TEST_F(Statistiques, CommunCompteLesPairesDansLOrdreDeLaListe) {
    Photos(6);
    etat.NbPoints = 1;
    AjouteCle(etat, {0, 0, 0, 1, 0, 1});
    AjouteCle(etat, {3, 0, 0, 1, 0, 1});
    AjouteCle(etat, {5, 0, 0, 1, 0, 1});
    CalculeStatistiques(etat, fenetre, tables);
    for (int32_t p = 0; p < 6; ++p)
        for (int32_t q = 0; q < 6; ++q) {
            // Only p < q is filled: Communs(3, 0) stays 0 even though photographs 0 and 3 share
            // the point.
            const bool attendu = (p == 0 && q == 3) || (p == 0 && q == 5) || (p == 3 && q == 5);
            EXPECT_EQ(tables.Communs(p, q), attendu ? 1 : 0) << p << "," << q;
        }
}

TEST_F(Statistiques, BlocsDuRapport) {
    Photos(2);
    etat.NbPoints = 3;
    fenetre.NumInit = 1000;
    // Point 1: scales 2 and 8 (geometric mean 4), orientations 395 and 3 (the second turned to 403).
    AjouteCle(etat, {0, 10, 20, 2, 395, 1});
    // Point 2: orientations 10 and 210, half a turn apart exactly: no correction.
    AjouteCle(etat, {0, 1234.56f, 345.6f, 2.35f, 10, 2});
    // Point 3: seen once, no block.
    AjouteCle(etat, {0, 5, 5, 1, 0, 3});
    AjouteCle(etat, {1, 30, 40, 8, 3, 1});
    AjouteCle(etat, {1, -1.5f, 0, 2.35f, 210, 2});
    CalculeStatistiques(etat, fenetre, tables);

    // NumInit is copied from the window into etat, so the headings read 1000 + 1 and 1000 + 2.
    // Scale deviations are percentages of the geometric mean (2 / 4 - 1 = -50 %, 8 / 4 - 1 = 100
    // %). Orientation deviations are differences from the mean (395 - 399 = -4; for point 2, 10 -
    // 110 = -100).
    EXPECT_EQ(etat.NumInit, 1000);
    EXPECT_EQ(etat.Keys[3].Orient, 403.0f);
    EXPECT_EQ(etat.Keys[4].Orient, 210.0f);
    EXPECT_EQ(Rapport(), "\n"
                         "        1001\n"
                         "p0       10.00   20.00      2.00  395.00  -50.00   -4.00\n"
                         "p1       30.00   40.00      8.00  403.00  100.00    4.00\n"
                         "\n"
                         "        1002\n"
                         "p0     1234.56  345.60      2.35   10.00    0.00 -100.00\n"
                         "p1       -1.50    0.00      2.35  210.00    0.00  100.00\n");
    // NumInit, TolE and TolO are each read from the window once for the whole run, not once per
    // point.
    EXPECT_EQ(fenetre.LecturesNumInit, 1);
    EXPECT_EQ(fenetre.LecturesTolE, 1);
    EXPECT_EQ(fenetre.LecturesTolO, 1);
}

TEST_F(Statistiques, TolerancesStrictes) {
    Photos(2);
    etat.NbPoints = 3;
    fenetre.TolE = 5;
    fenetre.TolO = 5;
    // Point 1: orientation deviations of exactly -5 and 5: outside.
    AjouteCle(etat, {0, 0, 0, 1, 0, 1});
    // Point 2: scales 1 and 1.1 (about -4.65 % and 4.88 %), orientations 0 and 9.9: inside.
    AjouteCle(etat, {0, 0, 0, 1, 0, 2});
    // Point 3: scales 1 and 1.12 (about -5.51 % and 5.83 %): outside on the scale alone.
    AjouteCle(etat, {0, 0, 0, 1, 0, 3});
    AjouteCle(etat, {1, 0, 0, 1, 10, 1});
    AjouteCle(etat, {1, 0, 0, 1.1f, 9.9f, 2});
    AjouteCle(etat, {1, 0, 0, 1.12f, 0, 3});
    CalculeStatistiques(etat, fenetre, tables);
    // Keys come in photograph order, three each. A deviation equal to the tolerance counts as
    // outside, and one component outside is enough, so only point 2's keys keep their flag.
    const bool attendus[] = {false, true, false, false, true, false};
    for (size_t k = 0; k < 6; ++k)
        EXPECT_EQ(etat.Keys[k].Ok, attendus[k]) << k;
    const std::string rapport = Rapport();
    EXPECT_NE(rapport.find("    0.00   -5.00 *\n"), std::string::npos) << rapport;
    EXPECT_NE(rapport.find("   10.00    0.00    5.00 *\n"), std::string::npos) << rapport;
    EXPECT_NE(rapport.find("   -5.51    0.00 *\n"), std::string::npos) << rapport;
    // Point 2's line shows a scale of -4.65 % and an orientation of 0 - 4.95 = -4.95, with no
    // mark.
    EXPECT_NE(rapport.find("   -4.65   -4.95\n"), std::string::npos) << rapport;
}

TEST_F(Statistiques, SansPointDeLiaison) {
    Photos(3);
    AjouteCle(etat, {0});
    // A key numbered 0 is not a tie point: nothing is counted, Commun stays a 3 x 3 table of
    // zeros, and the report gets no block.
    CalculeStatistiques(etat, fenetre, tables);
    EXPECT_TRUE(tables.Multiplicite.empty());
    EXPECT_EQ(tables.Commun, std::vector<int32_t>(9, 0));
    EXPECT_EQ(Rapport(), "");
    EXPECT_EQ(fenetre.Labels, (std::vector<std::string>{""}));
}

TEST(TablesPoints, TailleAbsurdeRefusee) {
    TTablesPoints tables;
    try {
        // 2147483647 points times 100 photographs is refused with both sizes in the message, and a
        // negative point count is refused as well.
        tables.Cree(std::numeric_limits<int32_t>::max(), 100);
        FAIL() << "table acceptée";
    } catch (const EErreur& e) {
        EXPECT_NE(std::string(e.what()).find("2147483647 points x 100 photos"), std::string::npos)
            << e.what();
    }
    EXPECT_THROW(tables.Cree(-1, 2), EErreur);
}

// A size limit stands for a full disk: it is Linux's.
#if !LIGAPT_WINDOWS
TEST(TablesPoints, RapportPleinSignale) {
    TDossierSorties dossier;
    TEtat etat;
    AjoutePhoto(etat, "a");
    AjoutePhoto(etat, "b");
    etat.NbPoints = 1;
    AjouteCle(etat, {0, 0, 0, 1, 0, 1});
    AjouteCle(etat, {1, 0, 0, 1, 0, 1});
    etat.FSortie.Cree(dossier.Fichier("rapport.txt"));
    TFenetreSortiesFactice fenetre;
    TTablesPoints tables;
    TLimiteTaille limite(8);
    // Under the limit the report's first block cannot be written, and the failure leaves
    // CalculeStatistiques as EFichier.
    EXPECT_THROW(CalculeStatistiques(etat, fenetre, tables), EFichier);
}
#endif
