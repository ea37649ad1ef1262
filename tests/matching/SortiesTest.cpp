/*
 * Checks the output stage of matching byte for byte: the points file, named after NomCvn with the
 * suffix and "-match" inserted before the extension; the multiplicity and common-points tables
 * appended to the report; and the assembly table written to NomTas. The fixture points NomCvn and
 * NomTas at files of a temporary folder and opens the report. Tables fills a TTablesPoints the way
 * the statistics would, and Rapport closes the report before reading it back. Further tests cover
 * how names are quoted, the refusal of line ends, failed writes that leave the old file in place,
 * and a whole run compared under the C locale and a French one.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <csignal>
#include <locale>

#include "EtatSortiesFactice.h"
#include "FenetreSortiesFactice.h"
#include "Numerotation.h"
#include "Sorties.h"
#include "SyntaxeTableau.h"
#include "Systeme.h"

#if !LIGAPT_WINDOWS
#include "LimiteTaille.h"
#endif

namespace {
class Sorties : public ::testing::Test {
protected:
    void SetUp() override {
        etat.NomCvn = dossier.Fichier("bloc.cvn");
        etat.NomTas = dossier.Fichier("bloc.tas");
        etat.FSortie.Cree(dossier.Fichier("rapport.txt"));
    }
    std::string Rapport() {
        // The report is closed first so that everything appended reaches the file before it is
        // read; tests call this after their last write.
        etat.FSortie.Ferme();
        return LitFichier(dossier.Fichier("rapport.txt"));
    }
    // Tables as the statistics leave them, for numbers whose multiplicities are given.
    void Tables(const std::vector<int32_t>& multiplicites, const std::vector<int32_t>& premieres) {
        // Cree sizes the tables for that many points and for NbPhotos photographs, so it is called
        // after the photographs are added, as TablePointsCommuns does twice; the given vectors
        // then replace the ones Cree built.
        tables.Cree(static_cast<int32_t>(multiplicites.size()), etat.NbPhotos);
        tables.Multiplicite = multiplicites;
        tables.PremPhoto = premieres;
    }

    TDossierSorties dossier;
    TEtat etat;
    TTablesPoints tables;
};

} // namespace

TEST_F(Sorties, FichierDePointsOctetPourOctet) {
    etat.NomPoints = "points terrain.txt";
    etat.NumInit = 1000;
    TPhoto& a = AjoutePhoto(etat, "photos/IMG_1", ".jpg", 3000);
    a.Param1 = 5;
    a.Param2 = -7;
    a.FichierCamera = "cam.txt";
    a.Rotation = 2;
    TPhoto& b = AjoutePhoto(etat, "chantier.2024", ".tif", 3000);
    b.FichierCamera = "cam.txt";
    AjoutePhoto(etat, "sans_extension").FichierCamera = "cam.txt";
    // Photograph 0: two keys of point 7 (the earlier one never reached by the statistics), a point seen
    // once, a key without number.
    AjouteCle(etat, {0, 1, 2, 1, 0, 7, false});
    AjouteCle(etat, {0, 1234.56f, 500.25f, 1, 0, 7, true});
    AjouteCle(etat, {0, 9, 9, 1, 0, 3, true});
    AjouteCle(etat, {0, 9, 9, 1, 0, 0, true});
    // Photograph 1: top and bottom rows.
    AjouteCle(etat, {1, 0, 0, 1, 0, 7, false});
    AjouteCle(etat, {1, 3000, 2999, 1, 0, 1, true});
    // Photograph 2: nothing to write.
    AjouteCle(etat, {2, 4, 4, 1, 0, 3, true});
    // Multiplicite and PremPhoto are indexed by point number minus one: index 6 is point 7, with
    // three keys, and index 2 is point 3, seen once. Point 3's keys and the key numbered 0 are not
    // written, so photograph 2 lists 0 keys.
    Tables({3, 0, 1, 0, 0, 0, 3}, {0, 0, 0, 0, 0, 0, 0});
    // Point 1 gets multiplicity 2 and first photograph 1, and its single key, on photograph 1, is
    // then written.
    tables.Multiplicite[0] = 2;
    tables.PremPhoto[0] = 1;

    EcritFichierPoints(etat, tables);
    // Each photograph's block is its name with extension and Param1, then Param2, the camera file,
    // Rotation, the key count and one line per key. Numbers are NumInit plus the point number
    // (1000 + 7 = 1007, 1000 + 1 = 1001). Each y is written as the height minus one minus y, so
    // 500.25 becomes 3000 - 1 - 500.25 = 2498.75 and 2999 becomes 0. The earlier key of point 7,
    // whose flag is false, is written as well.
    EXPECT_EQ(LitFichier("bloc-match.cvn"), "points terrain.txt\n"
                                            "photos/IMG_1.jpg 5\n"
                                            "-7\n"
                                            "cam.txt\n"
                                            "2\n"
                                            "2\n"
                                            "    1007 1 1    1.00 2997.00\n"
                                            "    1007 2 1 1234.56 2498.75\n"
                                            "chantier.2024.tif 0\n"
                                            "0\n"
                                            "cam.txt\n"
                                            "0\n"
                                            "2\n"
                                            "    1007 1 2    0.00 2999.00\n"
                                            "    1001 2 1 3000.00    0.00\n"
                                            "sans_extension 0\n"
                                            "0\n"
                                            "cam.txt\n"
                                            "0\n"
                                            "0\n");
    // Only the points file was added beside the report; nothing else is left in the folder.
    EXPECT_EQ(dossier.Contenu(), (std::vector<std::string>{"bloc-match.cvn", "rapport.txt"}));
}

TEST_F(Sorties, FichierDePointsSansPhotoEtSuffixe) {
    etat.NomPoints = "pts";
    etat.Suffixe = "-TA";
    Tables({}, {});
    EcritFichierPoints(etat, tables);
    // With no photographs the file holds the points name alone, and the suffix goes between the
    // block name and "-match".
    EXPECT_EQ(LitFichier("bloc-TA-match.cvn"), "pts\n");
}

TEST_F(Sorties, NumeroInitialGrandSansDebordement) {
    AjoutePhoto(etat, "a");
    AjoutePhoto(etat, "b");
    AjouteCle(etat, {0, 0, 0, 1, 0, 1, true});
    AjouteCle(etat, {1, 0, 0, 1, 0, 1, true});
    Tables({2}, {0});
    etat.NumInit = 2147483647;
    EcritFichierPoints(etat, tables);
    // 2147483647 + 1 = 2147483648 passes the int32 maximum, and the text shows it unwrapped. Its
    // ten digits fill more than the eight-wide field, so no blank precedes it.
    EXPECT_NE(LitFichier("bloc-match.cvn").find("\n2147483648 2 1"), std::string::npos);
}

// Rows run from multiplicity 2 up to the largest value present, each counting the points that have
// it. {5, 2, 0, 1, 5, 2} has two 2s and two 5s, giving 2, 0, 0, 2. When nothing reaches 2, as with
// {1, 0, 1} or {}, only the heading is written.
TEST_F(Sorties, TableMultiplicite) {
    struct Cas {
        std::vector<int32_t> Multiplicites;
        const char* Lignes;
    } cas[] = {
        {{5, 2, 0, 1, 5, 2}, "   2         2\n   3         0\n   4         0\n   5         2\n"},
        {{1, 0, 1}, ""},
        {{}, ""},
    };
    for (const auto& c : cas) {
        Tables(c.Multiplicites, std::vector<int32_t>(c.Multiplicites.size(), 0));
        EcritMultiplicite(etat, tables);
        // Writing the table releases Multiplicite and PremPhoto in every case, so
        // EcritFichierPoints, which reads them, has to run before it.
        EXPECT_TRUE(tables.Multiplicite.empty());
        EXPECT_TRUE(tables.PremPhoto.empty());
    }
    EXPECT_EQ(Rapport(), "\nMultiplicité\n\n"
                         "   2         2\n   3         0\n   4         0\n   5         2\n"
                         "\nMultiplicité\n\n"
                         "\nMultiplicité\n\n");
}

TEST_F(Sorties, TablePointsCommuns) {
    Tables({}, {});
    EcritPointsCommuns(etat, tables); // no photograph: the heading alone
    for (const char* nom : {"a", "b", "c"})
        AjoutePhoto(etat, nom);
    Tables({}, {});
    tables.Communs(0, 2) = 12;
    EcritPointsCommuns(etat, tables);
    // Each photograph's name is followed by one line for each later photograph with a non-zero
    // count, so only (0, 2) = 12 shows. With no photographs only the heading comes out.
    EXPECT_EQ(Rapport(), "\n\nPoints communs\n\n"
                         "\n\nPoints communs\n\n"
                         "a\n"
                         "               c      12\n"
                         "b\n"
                         "c\n");
}

TEST_F(Sorties, TableauDAssemblage) {
    for (const char* nom : {"a", "b", "c"})
        AjoutePhoto(etat, nom, ".jpg");
    etat.NbMin = 10;
    Tables({}, {});
    tables.Communs(0, 1) = 12;
    tables.Communs(0, 2) = 10;
    tables.Communs(1, 2) = 9;
    EcritVoisins(etat, tables);
    // NbMin is inclusive: a shares 12 with b and 10 with c, both at least 10, but b and c share
    // only 9, so b's line is its name alone. The last photograph gets no line, and the names are
    // written without extension.
    EXPECT_EQ(LitFichier(etat.NomTas), "a b c\nb\n");
    // The common counts are released once the table is written, so EcritPointsCommuns has to come
    // first.
    EXPECT_TRUE(tables.Commun.empty());

    TEtat seul;
    seul.NomTas = dossier.Fichier("seul.tas");
    AjoutePhoto(seul, "a");
    // The tables are rebuilt because Commun was released; with one photograph there is no pair,
    // and the file is created empty.
    tables.Cree(0, 1);
    EcritVoisins(seul, tables);
    EXPECT_EQ(LitFichier(seul.NomTas), "");
}

// NomPourProjet quotes a name that holds a blank, comma or tab, an empty name, or, in these cases,
// one beginning with a double quote, whose quotes are then doubled. A quote elsewhere leaves the
// name bare. NomPourTableau also quotes names holding ':' or '>' and a lone '*'.
TEST(NomsEcrits, GuillemetsSeulementQuandLaRelectureLExige) {
    struct Cas {
        const char* Nom;
        const char* Projet;
        const char* Tableau;
    } cas[] = {
        {"IMG_1", "IMG_1", "IMG_1"},
        {"photos/IMG 1", "\"photos/IMG 1\"", "\"photos/IMG 1\""},
        {"a,b", "\"a,b\"", "\"a,b\""},
        {"a\tb", "\"a\tb\"", "\"a\tb\""},
        {"\"x\"", "\"\"\"x\"\"\"", "\"\"\"x\"\"\""},
        {"a\"b", "a\"b", "a\"b"},
        {"a:b", "a:b", "\"a:b\""},
        {"a>b", "a>b", "\"a>b\""},
        {"", "\"\"", "\"\""},
        {"été", "été", "été"},
        // The assembly table's operators, alone, are names only in quotes.
        {"*", "*", "\"*\""},
        {":", ":", "\":\""},
        {">", ">", "\">\""},
        {"*a", "*a", "*a"},
        {"a\"", "a\"", "a\""},
    };
    for (const auto& c : cas) {
        EXPECT_EQ(NomPourProjet(c.Nom), c.Projet) << c.Nom;
        EXPECT_EQ(NomPourTableau(c.Nom), c.Tableau) << c.Nom;
    }
}

TEST_F(Sorties, NomsQuiNeSeRelisentPasTelsQuels) {
    etat.NomPoints = "\"pts\"";
    AjoutePhoto(etat, "IMG 1", ".jpg").FichierCamera = "ma camera.txt";
    AjoutePhoto(etat, "IMG.0002", ".jpg").FichierCamera = "cam.txt";
    AjoutePhoto(etat, "c,d").FichierCamera = "cam.txt";
    Tables({}, {});
    tables.Communs(0, 1) = tables.Communs(0, 2) = tables.Communs(1, 2) = 5;
    EcritFichierPoints(etat, tables);
    // Quoting reaches every name in the file, including the points name and the camera file;
    // IMG.0002.jpg reads back as written and stays bare.
    EXPECT_EQ(LitFichier("bloc-match.cvn"), "\"pts\"\n"
                                            "\"IMG 1.jpg\" 0\n0\n\"ma camera.txt\"\n0\n0\n"
                                            "IMG.0002.jpg 0\n0\ncam.txt\n0\n0\n"
                                            "\"c,d\" 0\n0\ncam.txt\n0\n0\n");
    // The reader drops the last extension of a line's first name: a name that holds a dot gets its
    // own extension back there.
    EcritVoisins(etat, tables);
    // In a's line IMG.0002 is not the first name, so it stays without extension.
    EXPECT_EQ(LitFichier(etat.NomTas), "\"IMG 1\" IMG.0002 \"c,d\"\nIMG.0002.jpg \"c,d\"\n");
}

// No line can hold a line end: such a name is refused, naming the photograph, and the old table stays.
TEST_F(Sorties, TableauRefuseUnNomAvecFinDeLigne) {
    AjoutePhoto(etat, "x");
    TPhoto& photo = AjoutePhoto(etat, "");
    Tables({}, {});
    dossier.Ecrit(etat.NomTas, "ancien");
    // Both Texte and Nom carry the name, so the refusal does not depend on which field the writer
    // reads; LF and CR are each checked.
    for (const std::string nom : {"a\nb", "a\rb"}) {
        etat.ListePhotos[1].Texte = nom;
        photo.Nom = nom;
        try {
            EcritVoisins(etat, tables);
            ADD_FAILURE() << "tableau écrit";
        } catch (const EFormat& e) {
            EXPECT_NE(std::string(e.what()).find("photo " + nom + " contient une fin de ligne"),
                      std::string::npos)
                << e.what();
        }
        EXPECT_EQ(LitFichier(etat.NomTas), "ancien");
    }
}

// A size limit stands for a full disk: it is Linux's.
#if !LIGAPT_WINDOWS
TEST_F(Sorties, EchecDEcritureLaisseLAncienFichier) {
    AjoutePhoto(etat, "IMG_0001").FichierCamera = "cam.txt";
    AjoutePhoto(etat, "IMG_0002").FichierCamera = "cam.txt";
    Tables({}, {});
    tables.Communs(0, 1) = 50;
    dossier.Ecrit("bloc-match.cvn", "ancien");
    dossier.Ecrit(etat.NomTas, "ancien");
    {
        // The limit holds only within this block and makes both writes throw EFichier, each naming
        // its own file.
        TLimiteTaille limite(8);
        try {
            EcritFichierPoints(etat, tables);
            ADD_FAILURE() << "fichier de points écrit";
        } catch (const EFichier& e) {
            EXPECT_EQ(e.Fichier, "bloc-match.cvn");
        }
        try {
            EcritVoisins(etat, tables);
            ADD_FAILURE() << "tableau d'assemblage écrit";
        } catch (const EFichier& e) {
            EXPECT_EQ(e.Fichier, etat.NomTas);
            EXPECT_NE(std::string(e.what()).find(etat.NomTas), std::string::npos);
        }
    }
    EXPECT_EQ(LitFichier("bloc-match.cvn"), "ancien");
    EXPECT_EQ(LitFichier(etat.NomTas), "ancien");
    // Both old files are intact, and no other file was added to the folder.
    EXPECT_EQ(dossier.Contenu(), (std::vector<std::string>{"bloc-match.cvn", "bloc.tas", "rapport.txt"}));

    // A table in a folder that does not exist also fails with EFichier.
    etat.NomTas = dossier.Fichier("absent/bloc.tas");
    EXPECT_THROW(EcritVoisins(etat, tables), EFichier);

    // The report is created again, and a new limit makes the two report tables' writes throw
    // EFichier.
    etat.FSortie.Cree(dossier.Fichier("rapport.txt"));
    TLimiteTaille limite(8);
    EXPECT_THROW(EcritPointsCommuns(etat, tables), EFichier);
    EXPECT_THROW(EcritMultiplicite(etat, tables), EFichier);
}
#endif

namespace {
// A whole run's closing steps on a small project: numbering, statistics and every output. Returns the
// bytes of the three files.
std::string Chaine(const TDossierSorties& dossier) {
    TEtat etat;
    etat.NomCvn = dossier.Fichier("bloc.cvn");
    etat.NomTas = dossier.Fichier("bloc.tas");
    etat.NomPoints = "pts.txt";
    etat.NbMin = 1;
    etat.NbPoints = 250; // numbers given by an earlier run
    etat.FSortie.Cree(dossier.Fichier("rapport.txt"));
    for (const char* nom : {"a", "b", "c"})
        AjoutePhoto(etat, nom, ".jpg", 2000).FichierCamera = "cam.txt";
    AjouteCle(etat, {0, 10.5f, 20.25f, 2.5f, 399, 0});
    AjouteCle(etat, {0, 11, 21, 1.5f, 100, 0});
    AjouteCle(etat, {1, 12.75f, 1999, 3, 2, 0});
    AjouteCle(etat, {2, 13, 0, 2, 5, 0});
    // Among key 0's links are keys 2 and 3. Numerote makes the three keys one point numbered after
    // the 250 already given, 251, written as 1000 + 251 = 1251. Key 1 stays unnumbered and is not
    // written.
    etat.Keys[0].Liens = {-1, 2, 3};
    TFenetreSortiesFactice fenetre;
    fenetre.NumInit = 1000;
    fenetre.TolO = 3;
    TTablesPoints tables;
    Numerote(etat);
    CalculeStatistiques(etat, fenetre, tables);
    // EcritFichierPoints precedes EcritMultiplicite, and EcritPointsCommuns precedes EcritVoisins,
    // because the second writer of each pair releases the tables the first one reads.
    EcritFichierPoints(etat, tables);
    EcritMultiplicite(etat, tables);
    EcritPointsCommuns(etat, tables);
    EcritVoisins(etat, tables);
    etat.FSortie.Ferme();
    return LitFichier(dossier.Fichier("bloc-match.cvn")) + LitFichier(dossier.Fichier("rapport.txt")) +
           LitFichier(dossier.Fichier("bloc.tas"));
}
} // namespace

TEST(SortiesChaine, SecondCalculEtLocaleFrancaise) {
    TDossierSorties dossier;
    const std::string enC = Chaine(dossier);
    // A height of 2000 turns y 20.25 into 1999 - 20.25 = 1978.75. The orientations average 402,
    // giving deviations -3, 0 and 3, and those equal to TolO are marked. The scales 2.5, 3 and 2
    // have a geometric mean of about 2.466, so 2.5 is 1.37 % above it.
    EXPECT_EQ(enC, "pts.txt\n"
                   "a.jpg 0\n0\ncam.txt\n0\n1\n"
                   "    1251 1 1   10.50 1978.75\n"
                   "b.jpg 0\n0\ncam.txt\n0\n1\n"
                   "    1251 2 2   12.75    0.00\n"
                   "c.jpg 0\n0\ncam.txt\n0\n1\n"
                   "    1251 1 2   13.00 1999.00\n"
                   // report: orientations brought to 402 and 405, deviations of exactly 3 outside
                   "\n"
                   "        1251\n"
                   "a       10.50   20.25      2.50  399.00    1.37   -3.00 *\n"
                   "b       12.75 1999.00      3.00  402.00   21.64    0.00\n"
                   "c       13.00    0.00      2.00  405.00  -18.90    3.00 *\n"
                   "\nMultiplicité\n\n"
                   "   2         0\n"
                   "   3         1\n"
                   "\n\nPoints communs\n\n"
                   "a\n"
                   "               b       1\n"
                   "               c       1\n"
                   "b\n"
                   "               c       1\n"
                   "c\n"
                   // assembly table
                   "a b c\n"
                   "b c\n");

    // Both the C locale and the C++ global locale are switched, and both are restored on every
    // path, including when Chaine throws, so later tests run in the original locale.
    const std::string ancienne = std::setlocale(LC_ALL, nullptr);
    if (!std::setlocale(LC_ALL, "fr_FR.UTF-8"))
        GTEST_SKIP() << "locale fr_FR.UTF-8 absente";
    const std::locale ancienneGlobale = std::locale::global(std::locale("fr_FR.UTF-8"));
    std::string enFrancais;
    try {
        enFrancais = Chaine(dossier);
    } catch (...) {
        std::locale::global(ancienneGlobale);
        std::setlocale(LC_ALL, ancienne.c_str());
        throw;
    }
    std::locale::global(ancienneGlobale);
    std::setlocale(LC_ALL, ancienne.c_str());
    // The output must not depend on the locale: decimal points and every other byte match the C
    // run.
    EXPECT_EQ(enFrancais, enC);
}
