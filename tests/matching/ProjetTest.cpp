/*
 * Tests OuvreProjet, which reads a project file into a TEtat. The file has a first line naming the
 * points file, then one five-line block per photograph: name with parameters, a parameter line,
 * camera file, rotation, and a count of point lines to skip. Each camera file is read for the
 * image size. The Projet fixture writes files into a temporary folder, opens them through a fake
 * window, and restores the working directory that an opening changes. The tests cover parsing
 * under each line ending, the initial number proposed from the points file, the state after
 * complete, failed and re-entrant openings, and report names that clash with pipes, devices,
 * inputs or run files.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "DossierTemporaire.h"
#include "FenetreFactice.h"
#include "Projet.h"
#include "Systeme.h"
#if !LIGAPT_WINDOWS
#include "TubeSansEcrivain.h"
#endif

namespace fs = std::filesystem;

namespace {

const std::string Camera = "Canon\nmodèle\n3 lignes\n4000 3000\nreste ignoré\n";

// A block of the project file: first line, second line, camera, rotation and point count.
std::string Bloc(const std::string& ligne1, const std::string& camera = "cam.txt", int rotation = 0) {
    // The second line and the count are both "0", so no point lines follow and the next block
    // starts right after.
    return ligne1 + "\n0\n" + camera + "\n" + std::to_string(rotation) + "\n0\n";
}

// Rewrites each '\n' as fin, so the same content can be opened with LF, CRLF or CR endings.
std::string RemplaceFins(std::string texte, const std::string& fin) {
    std::string r;
    for (char c : texte)
        if (c == '\n')
            r += fin;
        else
            r += c;
    return r;
}

struct PhotoAttendue {
    std::string Nom;
    int32_t Rotation;
    int32_t Largeur;
    int32_t Hauteur;
};

class Projet : public ::testing::Test {
protected:
    void SetUp() override {
        // An opening moves into the project's folder, so the directory is saved here and restored
        // in TearDown for the next test.
        Ancien = fs::current_path();
        D.Ecrit("cam.txt", Camera);
    }
    void TearDown() override { fs::current_path(Ancien); }

    TResultatOuverture Ouvre(const std::string& contenu, const std::string& nom = "bloc.cvn") {
        // D.Ecrit writes the content and returns its path, which is then opened with the fixture's
        // state and fake window.
        return OuvreProjet(Etat, Fenetre, D.Ecrit(nom, contenu));
    }
    std::vector<std::string> Noms() const {
        std::vector<std::string> r;
        for (const auto& e : Etat.ListePhotos)
            r.push_back(e.Photo->Nom);
        return r;
    }
    // The state that a complete opening leaves for `n` photographs.
    void VerifieComplet(int32_t n) {
        // Checks that a complete opening leaves the project coherent and not in progress, one
        // empty IKey range per photograph, an n by n assembly table with every off-diagonal entry
        // set, and the report open.
        EXPECT_TRUE(Etat.ProjetCoherent);
        EXPECT_FALSE(Etat.OuvertureEnCours);
        EXPECT_EQ(Etat.NbPhotos, n);
        ASSERT_EQ(Etat.ListePhotos.size(), static_cast<size_t>(n));
        ASSERT_EQ(Etat.IKeys.size(), static_cast<size_t>(n));
        for (const IKey& k : Etat.IKeys)
            EXPECT_TRUE(k.Deb == 0 && k.Fin == 0);
        ASSERT_EQ(Etat.Assemblage.Taille(), n);
        for (int32_t i = 0; i < n; ++i)
            for (int32_t j = 0; j < n; ++j)
                if (i != j) {
                    EXPECT_TRUE(Etat.Assemblage.Lit(i, j)) << i << " " << j;
                }
        EXPECT_TRUE(Etat.FSortie.Ouvert());
    }

    fs::path Ancien;
    TDossierTemporaire D;
    TEtat Etat;
    TFenetreFactice Fenetre;
};

TEST_F(Projet, LignesDeBlocDansChaqueStyleDeFinDeLigne) {
    const struct {
        std::string ligne1, ligne2;
        std::string nom, texte, ext;
        int32_t param1, param2;
    } cas[] = {
        {"IMG_0001.JPG 12", "5", "IMG_0001.JPG", "IMG_0001", ".JPG", 12, 5},
        {"IMG_0001.JPG,12", "5 6", "IMG_0001.JPG", "IMG_0001", ".JPG", 12, 5},
        {"IMG_0001.JPG ,  12", "-5,6", "IMG_0001.JPG", "IMG_0001", ".JPG", 12, -5},
        {"IMG_0001.JPG", "", "IMG_0001.JPG", "IMG_0001", ".JPG", 0, 0},
        {"IMG_0001.JPG 12a", "12a", "IMG_0001.JPG", "IMG_0001", ".JPG", 0, 0},
        {"photos/IMG.01.jpg 3", "$10", "photos/IMG.01.jpg", "photos/IMG.01", ".jpg", 3, 16},
        {"IMG_0001", "  ", "IMG_0001", "IMG_0001", "", 0, 0},
        {"\"IMG 0001.JPG\" 7", "1", "IMG 0001.JPG", "IMG 0001", ".JPG", 7, 1},
        {"\"a,b\"\"c.tif\"", ",9", "a,b\"c.tif", "a,b\"c", ".tif", 0, 0},
        {"dossier.v2/IMG", "1", "dossier.v2/IMG", "dossier.v2/IMG", "", 0, 1},
    };
    // The first line names points.txt, which is never written, so no number is proposed. Each
    // block is followed by an empty line and a blank-only line, yet all ten photographs must still
    // be read.
    std::string contenu = "points.txt\n\n";
    for (const auto& c : cas)
        contenu += c.ligne1 + "\n" + c.ligne2 + "\ncam.txt\n0\n0\n\n  \t\n";

    for (const std::string fin : {"\n", "\r\n", "\r"}) {
        SCOPED_TRACE(fin == "\n" ? "LF" : fin == "\r" ? "CR" : "CRLF");
        // The count is kept per opening, with one event pass per photograph as checked below, so
        // it is reset before each line-ending style.
        Fenetre.NbTraiteEvenements = 0;
        ASSERT_EQ(Ouvre(RemplaceFins(contenu, fin)), TResultatOuverture::Complete);
        VerifieComplet(std::size(cas));
        for (size_t i = 0; i < std::size(cas); ++i) {
            const TEntreePhoto& e = Etat.ListePhotos[i];
            EXPECT_EQ(e.Photo->Nom, cas[i].nom);
            EXPECT_EQ(e.Texte, cas[i].texte);
            EXPECT_EQ(e.Photo->Ext, cas[i].ext);
            EXPECT_EQ(e.Photo->Param1, cas[i].param1) << cas[i].ligne1;
            EXPECT_EQ(e.Photo->Param2, cas[i].param2) << cas[i].ligne2;
            EXPECT_EQ(e.Photo->FichierCamera, "cam.txt");
            EXPECT_EQ(e.Photo->Largeur, 4000);
            EXPECT_EQ(e.Photo->Hauteur, 3000);
        }
        EXPECT_EQ(Fenetre.NbTraiteEvenements, static_cast<int>(std::size(cas)));
        // The project and assembly-table names are absolute, while the points name stays as
        // written. The report takes the project's stem plus "-match.txt" and is created in the
        // project's folder, which is now current.
        EXPECT_EQ(Etat.NomCvn, D / "bloc.cvn");
        EXPECT_EQ(Etat.NomTas, D / "bloc.tas");
        EXPECT_EQ(Etat.NomPoints, "points.txt");
        EXPECT_EQ(fs::current_path(), D.Chemin);
        EXPECT_EQ(Etat.FSortie.Nom(), "bloc-match.txt");
        EXPECT_TRUE(fs::exists(D / "bloc-match.txt"));
    }
    EXPECT_TRUE(Fenetre.NumInitEcrits.empty()); // no points file
}

TEST_F(Projet, BlocsEtFichiersCamera) {
    D.Ecrit("deux.txt", "\n\n\n4000\n\n3000\n");
    D.Ecrit("courte.txt", "a\nb\nc\n");
    D.Ecrit("grande.txt", "a\nb\nc\n2147483647 -2147483648\n");
    const struct {
        const char* description;
        std::string contenu;
        std::vector<PhotoAttendue> photos;
    } cas[] = {
        {"rotations",
         "p\n" + Bloc("R0", "cam.txt", 0) + Bloc("R1", "cam.txt", 1) + Bloc("R2", "cam.txt", 2) +
             Bloc("R3", "cam.txt", 3) + Bloc("R4", "cam.txt", 4) + Bloc("L2", "deux.txt", 2) +
             Bloc("L3", "deux.txt", 3),
         {{"R0", 0, 4000, 3000},
          {"R1", 1, 4000, 3000},
          {"R2", 2, 3000, 4000},
          {"R3", 3, 4000, 3000},
          {"R4", 4, 3000, 4000},
          {"L2", 2, 3000, 4000},
          {"L3", 3, 4000, 3000}}},
        {"camera too short, huge numbers",
         "p\n" + Bloc("C", "courte.txt", 2) + Bloc("G", "grande.txt", 0),
         {{"C", 2, 0, 0}, {"G", 0, 2147483647, -2147483647 - 1}}},
        {"empty line 4: the rotation is the next number",
         "p\nA\n0\ncam.txt\n\n2\n0\n" + Bloc("B"),
         {{"A", 2, 3000, 4000}, {"B", 0, 4000, 3000}}},
        {"point lines skipped, a negative count skips none",
         "p\nA\n0\ncam.txt\n1 x\n2\nfaux 0\n0\nB\n0\ncam.txt\n0\n-1\nC\n0\ncam.txt\n0\n0\n",
         {{"A", 1, 4000, 3000}, {"B", 0, 4000, 3000}, {"C", 0, 4000, 3000}}},
        {"end after block line 3", "p\nA\n0\ncam.txt", {{"A", 0, 4000, 3000}}},
        {"end among the point lines",
         "p\n" + Bloc("A") + "B\n0\ncam.txt\n3\n5\n101 1 2\n",
         {{"A", 0, 4000, 3000}, {"B", 3, 4000, 3000}}},
        {"absurd count runs to the end",
         "p\nA\n0\ncam.txt\n0\n2147483647\n" + Bloc("B") + Bloc("C"),
         {{"A", 0, 4000, 3000}}},
        {"first line only", "points.cvn", {}},
        {"empty file", "", {}},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.description);
        ASSERT_EQ(Ouvre(c.contenu), TResultatOuverture::Complete);
        VerifieComplet(static_cast<int32_t>(c.photos.size()));
        for (size_t i = 0; i < c.photos.size(); ++i) {
            const TPhoto& p = *Etat.ListePhotos[i].Photo;
            EXPECT_EQ(p.Nom, c.photos[i].Nom);
            EXPECT_EQ(p.Rotation, c.photos[i].Rotation) << p.Nom;
            EXPECT_EQ(p.Largeur, c.photos[i].Largeur) << p.Nom;
            EXPECT_EQ(p.Hauteur, c.photos[i].Hauteur) << p.Nom;
        }
    }
}

TEST_F(Projet, PropositionDuNumeroInitial) {
    // The rows expect the smallest power of ten at or above the largest number read: 1000 gives
    // 1000, 1001 gives 10000, "$10" (hex 16) gives 100, and 11 in the multi-line row gives 100. A
    // file with nothing above 0 gives 10. Above 1000000000 the proposal is 2000000000, and past
    // 2000000000 nothing is proposed.
    const struct {
        std::optional<std::string> points; // absent: no points file
        std::optional<int32_t> propose;    // absent: "Numéro initial" left as it was
    } cas[] = {
        {"1000\n", 1000},
        {"1001\n", 10000},
        {"1\n", 1},
        {"", 10},
        {"0\n-5\n", 10},
        {"2 a\n\n\r\n  7 8 9\r\n11", 100},
        {"10\n", 10},
        {"$10 x", 100},
        {"999999999", 1000000000},
        {"1000000000", 1000000000},
        {"1000000001", 2000000000},
        {"2000000000", 2000000000},
        {"2000000001", std::nullopt},
        {"2147483647", std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.points.value_or("(absent)"));
        // Removing points.txt first makes the absent case truly absent, since an earlier row wrote
        // the file.
        fs::remove(D / "points.txt");
        if (c.points)
            D.Ecrit("points.txt", *c.points);
        // A fresh fake window per case clears earlier writes and messages, and NumInit 77 shows
        // whether the field was left untouched.
        Fenetre = TFenetreFactice();
        Fenetre.NumInit = 77;
        ASSERT_EQ(Ouvre("points.txt\n" + Bloc("A")), TResultatOuverture::Complete);
        if (c.propose) {
            EXPECT_EQ(Fenetre.NumInitEcrits, std::vector<int32_t>{*c.propose});
            EXPECT_TRUE(Fenetre.Messages.empty());
        } else {
            EXPECT_TRUE(Fenetre.NumInitEcrits.empty());
            EXPECT_EQ(Fenetre.NumInit, 77);
            // A points file whose numbers leave no room says so rather than keeping a value below them.
            ASSERT_EQ(Fenetre.Messages.size(), c.points ? 1u : 0u);
            if (c.points) {
                EXPECT_EQ(Fenetre.Messages[0], "Numéro initial non proposé : le fichier de points points.txt "
                                               "va jusqu'au numéro " +
                                                   *c.points);
            }
        }
    }
    // The last row has no points file, so the window it used holds no message.
    EXPECT_EQ(Fenetre.Messages.size(), 0u);

    // Trailing blanks of the first line belong to the name.
    D.Ecrit("pts.txt", "5\n");
    // Both names exist with different content. A proposal of 10000 can only come from the 1001 in
    // "pts.txt ", which proves the trailing blank was kept.
    D.Ecrit("pts.txt ", "1001\n");
    ASSERT_EQ(Ouvre("pts.txt \n" + Bloc("A")), TResultatOuverture::Complete);
    EXPECT_EQ(Etat.NomPoints, "pts.txt ");
    EXPECT_EQ(Fenetre.NumInit, 10000);
}

TEST_F(Projet, UneOuvertureRemplaceLaPrecedente) {
    // Each project sits in its own folder with its own camera file, because camera names are
    // relative and the opening moves into the project's folder.
    D.Ecrit("a/cam.txt", Camera);
    ASSERT_EQ(Ouvre("p\n" + Bloc("A1.jpg") + Bloc("A2.jpg"), "a/A.cvn"), TResultatOuverture::Complete);
    VerifieComplet(2);
    Etat.FSortie.EcritLigne("rapport de A");

    // After an assembly-table run the suffix is "-TA"; the next report carries it.
    Etat.Suffixe = "-TA";
    D.Ecrit("b/cam.txt", Camera);
    ASSERT_EQ(Ouvre("p\n" + Bloc("B1.jpg"), "b/B.cvn"), TResultatOuverture::Complete);
    VerifieComplet(1);
    EXPECT_EQ(Noms(), std::vector<std::string>{"B1.jpg"});
    EXPECT_EQ(fs::current_path(), D.Chemin / "b");
    EXPECT_EQ(Etat.FSortie.Nom(), "B-TA-match.txt");
    EXPECT_TRUE(fs::exists(D / "b/B-TA-match.txt"));
    // Opening B closed A's report, so the line written earlier is on disk.
    EXPECT_EQ(LitFichier(D / "a/A-match.txt"), "rapport de A\n"); // closed complete

    // The same project again: the same list, its report emptied.
    Etat.FSortie.EcritLigne("x");
    ASSERT_EQ(Ouvre("p\n" + Bloc("B1.jpg"), "b/B.cvn"), TResultatOuverture::Complete);
    VerifieComplet(1);
    EXPECT_EQ(Noms(), std::vector<std::string>{"B1.jpg"});
    // Ferme closes the report before it is read, so the empty content shows what the reopening
    // left, without the "x" written before it.
    Etat.FSortie.Ferme();
    EXPECT_EQ(LitFichier(D / "b/B-TA-match.txt"), "");

    // A relative name is taken from the current directory, and stays valid once it has changed.
    fs::current_path(D.Chemin);
    ASSERT_EQ(OuvreProjet(Etat, Fenetre, "a/A.cvn"), TResultatOuverture::Complete);
    // The names are compared as paths: the call used a relative name, but the stored names are
    // absolute.
    EXPECT_EQ(fs::path(Etat.NomCvn), fs::path(D / "a/A.cvn"));
    EXPECT_EQ(fs::path(Etat.NomTas), fs::path(D / "a/A.tas"));
    EXPECT_EQ(Noms(), (std::vector<std::string>{"A1.jpg", "A2.jpg"}));
}

TEST_F(Projet, EchecsApresUneOuvertureComplete) {
    D.Ecrit("camfausse.txt", "a\nb\nc\n4000 trois\n");
    D.Ecrit("avant/cam.txt", Camera);
    // Error messages name the project file by this absolute path, the same one D.Ecrit returns for
    // bloc.cvn.
    const std::string cvn = D / "bloc.cvn";
    const struct {
        const char* description;
        std::string contenu;
        std::string preparation; // a folder created before the opening
        std::string message;     // the error's text, or the message box's for a missing camera
        std::vector<std::string> photos;
    } cas[] = {
        {"missing camera file",
         "p\n" + Bloc("A") + Bloc("B", "absente.txt") + Bloc("C"),
         "",
         "Fichier introuvable absente.txt",
         {"A", "B"}},
        {"rotation followed by a comma",
         "p\n" + Bloc("A") + "B\n0\ncam.txt\n0,\n0\n",
         "",
         "\"0,\" n'est pas un entier valide (fichier " + cvn + ", ligne 10)",
         {"A", "B"}},
        {"count not an integer",
         "p\nA\n0\ncam.txt\n0\n1.5\n",
         "",
         "\"1.5\" n'est pas un entier valide (fichier " + cvn + ", ligne 6)",
         {"A"}},
        {"empty block line 3",
         "p\n" + Bloc("A") + "\n\nB\n\n\ncam.txt\n0\n0\n",
         "",
         "Nom du fichier caméra absent pour la photo B (fichier " + cvn + ", ligne 11)",
         {"A", "B"}},
        {"end of file after block line 1",
         "p\nA\r\n",
         "",
         "Nom du fichier caméra absent pour la photo A (fichier " + cvn + ", ligne 3)",
         {"A"}},
        {"camera size not an integer",
         "p\n" + Bloc("A", "camfausse.txt"),
         "",
         "\"trois\" n'est pas un entier valide (fichier camfausse.txt, ligne 4)",
         {"A"}},
        {"points file not an integer",
         "pts.txt\n" + Bloc("A"),
         "",
         "\"12a\" n'est pas un entier valide (fichier pts.txt, ligne 2)",
         {}},
        {"report cannot be created",
         "p\n" + Bloc("A") + Bloc("B") + Bloc("C"),
         "bloc-match.txt",
         "Impossible de créer le fichier bloc-match.txt",
         {"A", "B", "C"}},
        {"project file is a folder",
         "",
         "dossier.cvn",
         "Impossible d'ouvrir le fichier " + (D / "dossier.cvn"),
         {}},
    };
    // The second line of pts.txt, "12a", is not an integer, which the points-file case relies on.
    D.Ecrit("pts.txt", "1\n12a\n");
    for (const auto& c : cas) {
        SCOPED_TRACE(c.description);
        fs::current_path(D.Chemin);
        // Each case starts from a complete two-photograph project in avant, so the checks below
        // can tell the earlier tables from anything the failed opening built.
        ASSERT_EQ(Ouvre("p\n" + Bloc("X") + Bloc("Y"), "avant/avant.cvn"), TResultatOuverture::Complete);
        Fenetre.Messages.clear();
        const std::string nom =
            c.preparation == "dossier.cvn" ? D / "dossier.cvn" : D.Ecrit("bloc.cvn", c.contenu);
        if (!c.preparation.empty())
            fs::create_directory(D / c.preparation);

        std::string recu;
        try {
            EXPECT_EQ(OuvreProjet(Etat, Fenetre, nom), TResultatOuverture::CameraManquante);
            ASSERT_EQ(Fenetre.Messages.size(), 1u);
            recu = Fenetre.Messages[0];
        } catch (const EErreur& e) {
            recu = e.what();
            EXPECT_TRUE(Fenetre.Messages.empty());
        }
        // Only the prefix is compared, so any text the message adds after it is not checked.
        EXPECT_EQ(recu.substr(0, c.message.size()), c.message);

        // What was read stays; the tables still describe the earlier project, which no run may use.
        EXPECT_EQ(Noms(), c.photos);
        EXPECT_FALSE(Etat.ProjetCoherent);
        EXPECT_FALSE(Etat.OuvertureEnCours);
        // The size 2 comes from X and Y in avant, not from the list the failed opening read.
        EXPECT_EQ(Etat.NbPhotos, 2);
        EXPECT_EQ(Etat.IKeys.size(), 2u);
        EXPECT_EQ(Etat.Assemblage.Taille(), 2);
        EXPECT_TRUE(Etat.FSortie.Ouvert());
        EXPECT_EQ(Etat.FSortie.Nom(), "avant-match.txt");
        if (!c.preparation.empty())
            fs::remove_all(D / c.preparation);
    }
}

TEST_F(Projet, EntreesAbsurdes) {
    // A 100 MB point line is skipped; a 100 MB run where a number is read is refused, quoted in short.
    {
        std::string contenu = "p\nA\n0\ncam.txt\n0\n1\n";
        contenu.append(100 << 20, 'z');
        contenu += "\nB\n0\ncam.txt\n";
        contenu.append(100 << 20, '9');
        contenu += "\n0\n";
        const std::string nom = D.Ecrit("gros.cvn", contenu);
        // Releases the 200 MB string before the opening.
        contenu = std::string();
        try {
            OuvreProjet(Etat, Fenetre, nom);
            ADD_FAILURE();
        } catch (const EConversion& e) {
            // The message quotes only the first 40 characters of the run, followed by "...".
            EXPECT_EQ(std::string(e.what()), "\"" + std::string(40, '9') +
                                                 "...\" n'est pas un entier valide (fichier " + nom +
                                                 ", ligne 11)");
        }
        EXPECT_EQ(Noms(), (std::vector<std::string>{"A", "B"}));
        fs::remove(nom);
    }

    // Random projects made of plausible and binary pieces: every opening ends cleanly, consistent when
    // complete.
    const std::vector<std::string> morceaux = {
        "cam.txt", "0",  "2",    "-1", "2147483647",         "\"",       ",", " ", "\t",
        "\r",      "\n", "\r\n", "\n", std::string(1, '\0'), "\xff\xfe", "$", "x"};
    // The fixed seed makes the 300 random projects the same on every run.
    std::mt19937 alea(12345);
    int completes = 0;
    for (int essai = 0; essai < 300; ++essai) {
        std::string contenu;
        // Each project has up to 399 pieces: one in four is a random byte, the rest come from
        // morceaux.
        const int n = static_cast<int>(alea() % 400);
        for (int i = 0; i < n; ++i) {
            if (alea() % 4 == 0)
                contenu += static_cast<char>(alea() % 256);
            else
                contenu += morceaux[alea() % morceaux.size()];
        }
        try {
            // A complete opening must pass VerifieComplet for however many photographs it read; a
            // refusal must leave the project incoherent.
            if (Ouvre(contenu) == TResultatOuverture::Complete) {
                ++completes;
                VerifieComplet(static_cast<int32_t>(Etat.ListePhotos.size()));
            }
        } catch (const EErreur&) {
            EXPECT_FALSE(Etat.ProjetCoherent);
        }
        EXPECT_FALSE(Etat.OuvertureEnCours);
    }
    // At least one random project must open completely, so the complete path is exercised too.
    EXPECT_GT(completes, 0);
}

TEST_F(Projet, TropDePhotos) {
    std::string contenu = "p\n";
    // Writes NbPhotosMax + 1 blocks, one past the limit.
    for (int32_t i = 0; i <= NbPhotosMax; ++i)
        contenu += "I\n0\ncam.txt\n0\n0\n";
    try {
        Ouvre(contenu);
        ADD_FAILURE();
    } catch (const EFormat& e) {
        EXPECT_NE(std::string(e.what()).find("65537 photos"), std::string::npos) << e.what();
    }
    // Every block read stays in the list, yet NbPhotos stays 0 and no report is opened.
    EXPECT_EQ(Etat.ListePhotos.size(), static_cast<size_t>(NbPhotosMax) + 1);
    EXPECT_EQ(Etat.NbPhotos, 0);
    EXPECT_FALSE(Etat.FSortie.Ouvert());
}

TEST_F(Projet, LesEvenementsTraitesNePeuventRouvrir) {
    const std::string nom = D.Ecrit("bloc.cvn", "p\n" + Bloc("A") + Bloc("B"));
    std::vector<size_t> tailles;
    int refus = 0;
    // SurEvenements runs during the opening's event passes. It records the list size and tries to
    // reopen the project, which must throw EErreur.
    Fenetre.SurEvenements = [&] {
        EXPECT_TRUE(Etat.OuvertureEnCours);
        EXPECT_FALSE(Etat.ProjetCoherent);
        tailles.push_back(Etat.ListePhotos.size());
        try {
            OuvreProjet(Etat, Fenetre, nom);
        } catch (const EErreur&) {
            ++refus;
        }
    };
    ASSERT_EQ(OuvreProjet(Etat, Fenetre, nom), TResultatOuverture::Complete);
    // Sizes 1 and 2 show one event pass after each photograph is added, and both reopenings were
    // refused.
    EXPECT_EQ(tailles, (std::vector<size_t>{1, 2}));
    EXPECT_EQ(refus, 2);
    VerifieComplet(2);

    // Events that empty the list (the window closing) stop the opening without touching freed memory.
    Fenetre.SurEvenements = [&] { Etat.ListePhotos.clear(); };
    // The opening must end with EErreur, and the list must stay empty.
    EXPECT_THROW(OuvreProjet(Etat, Fenetre, nom), EErreur);
    EXPECT_TRUE(Etat.ListePhotos.empty());

    // The flag is lowered however the opening ends.
    Fenetre.SurEvenements = [] { throw EErreur("interrompu"); };
    EXPECT_THROW(OuvreProjet(Etat, Fenetre, nom), EErreur);
    EXPECT_FALSE(Etat.OuvertureEnCours);
    EXPECT_FALSE(Etat.ProjetCoherent);
}

#if !LIGAPT_WINDOWS
// A camera or points file that is a device or a pipe is refused at once, named: it would be read for
// ever, or hold the opening until a writer comes.
TEST_F(Projet, FichiersCameraOuPointsQuiNeSontPasDesFichiersOrdinaires) {
    // The pipe from CreeTube is tried as the points file and as A's camera file.
    const std::string tube = D / "tube";
    ASSERT_TRUE(CreeTube(tube));
    struct Cas {
        std::string points, camera, refuse;
    };
    // In each case, refuse names the file the error must carry.
    std::vector<Cas> cas = {{"p", tube, tube}, {tube, "cam.txt", tube}};
    const std::string nul = D / "nul";
    // The device cases are added only when CreePeripherique succeeds.
    if (CreePeripherique(nul, 1, 3)) {
        cas.push_back({"p", nul, nul});
        cas.push_back({nul, "cam.txt", nul});
    }
    for (const auto& c : cas) {
        SCOPED_TRACE(c.refuse);
        const std::string nom = D.Ecrit("bloc.cvn", c.points + "\n" + Bloc("A", c.camera));
        SansAttendreLeTube(tube, [&] {
            try {
                OuvreProjet(Etat, Fenetre, nom);
                ADD_FAILURE() << "ouvert";
            } catch (const EFichier& e) {
                // EFichier carries the refused name in Fichier.
                EXPECT_EQ(e.Fichier, c.refuse);
                EXPECT_NE(std::string(e.what()).find("n'est pas un fichier ordinaire"), std::string::npos);
            }
        });
        EXPECT_FALSE(Etat.ProjetCoherent);
    }
}

// The report is written in place: under the name of a pipe, or of a link to a pipe or a device, in the
// project's folder or out of it, the opening is refused naming it, without waiting for a reader, and what
// is there stays as it was.
TEST_F(Projet, LeRapportEstUnFichierOrdinaire) {
    const std::string tube = D / "ailleurs/tube";
    std::filesystem::create_directories(D.Chemin / "ailleurs");
    ASSERT_TRUE(CreeTube(tube));
    // An empty entry makes the report itself a pipe; the other entries make the report a symbolic
    // link to a pipe or a device in another folder.
    std::vector<std::string> cibles = {"", tube};
    if (CreePeripherique(D / "ailleurs/zero", 1, 5))
        cibles.push_back(D / "ailleurs/zero");
    for (const std::string& cible : cibles) {
        SCOPED_TRACE(cible);
        const std::string rapport = D / "bloc-match.txt";
        // Removing the report first lets each case put a fresh pipe or link under its name.
        std::filesystem::remove(rapport);
        if (cible.empty())
            ASSERT_TRUE(CreeTube(rapport));
        else
            std::filesystem::create_symlink(cible, rapport);
        SansAttendreLeTube(cible.empty() ? rapport : tube, [&] {
            try {
                Ouvre("p\n" + Bloc("A"));
                ADD_FAILURE() << "ouvert";
            } catch (const EFichier& e) {
                // The error names the report as written, bloc-match.txt, whatever it links to.
                EXPECT_EQ(e.Fichier, "bloc-match.txt");
                EXPECT_NE(std::string(e.what()).find("n'est pas un fichier ordinaire"), std::string::npos)
                    << e.what();
            }
        });
        EXPECT_FALSE(Etat.ProjetCoherent);
    }
    // The pipe is still a pipe, and ailleurs holds only the entries made here, one fewer than
    // cibles, so nothing was created there.
    EXPECT_TRUE(std::filesystem::is_fifo(tube));
    EXPECT_EQ(Contenu(D.Chemin / "ailleurs").size(), cibles.size() - 1);
}
#endif

// Creating the report empties it: a report that is one of the files just read (by its name, or through a
// link) is refused before anything is written, and that file keeps its content.
TEST_F(Projet, LeRapportNEstAucuneDesEntrees) {
    const struct {
        const char* description;
        std::string projet;
        std::string fichier; // the input; "bloc-match.txt" is made a link to it when it is another name
        bool symbolique;     // a symbolic link, else a hard one
        std::string entree;  // the input as the message names it
    } cas[] = {
        {"photograph", "p\n" + Bloc("bloc-match.txt"), "bloc-match.txt", false, "la photo bloc-match.txt"},
        {"points file", "bloc-match.txt\n" + Bloc("A"), "bloc-match.txt", false,
         "le fichier de points bloc-match.txt"},
        {"camera file", "p\n" + Bloc("A", "bloc-match.txt"), "bloc-match.txt", false,
         "le fichier caméra bloc-match.txt de la photo A"},
        {"hard link to the camera file", "p\n" + Bloc("A", "photos/cam.txt"), "photos/cam.txt", false,
         "le fichier caméra photos/cam.txt de la photo A"},
#if !LIGAPT_WINDOWS
        {"symbolic link to a photograph", "p\n" + Bloc("photos/a.jpg"), "photos/a.jpg", true,
         "la photo photos/a.jpg"},
#endif
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.description);
        // Both the report name and the photos folder are cleared, because each case rebuilds them.
        fs::remove(D / "bloc-match.txt");
        fs::remove_all(D / "photos");
        // Content that every reader takes: a camera file whose lines are also a points file's.
        const std::string contenu = "1\n2\n3\n4000 3000\n";
        const std::string cible = D.Ecrit(c.fichier, contenu);
        // When the input has another name, bloc-match.txt is linked to it, so the clash must be
        // found through the link rather than by name.
        if (c.fichier != "bloc-match.txt") {
            if (c.symbolique)
                fs::create_symlink(cible, D / "bloc-match.txt");
            else
                fs::create_hard_link(cible, D / "bloc-match.txt");
        }
        try {
            Ouvre(c.projet);
            ADD_FAILURE() << "ouvert";
        } catch (const EFichier& e) {
            EXPECT_EQ(std::string(e.what()),
                      "Ouverture refusée : le fichier bloc-match.txt (rapport) est aussi " + c.entree +
                          ", que l'ouverture viderait.");
        }
        // The input keeps its content, so it was never emptied.
        EXPECT_EQ(LitFichier(cible), contenu);
        EXPECT_FALSE(Etat.ProjetCoherent);
        // The refusal comes before the report is opened.
        EXPECT_FALSE(Etat.FSortie.Ouvert());
    }
    // Without the clash the same project opens.
    fs::remove(D / "bloc-match.txt");
    // With the link gone, photos/a.jpg from the last case is no longer the report, and the same
    // project opens.
    EXPECT_EQ(Ouvre("p\n" + Bloc("photos/a.jpg")), TResultatOuverture::Complete);
}

// Nor is the report any file that either kind of run writes or reads: the tie-point files, the assembly
// table, each photograph's reduced image and keypoint file, with or without "-TA". Linked to one of them,
// by a symbolic or a hard link, the opening is refused naming both, and both keep their content; linked
// to a file outside the project, the report may be created there.
TEST_F(Projet, LeRapportNEstAucunFichierDesCalculs) {
    // Each case gives the file, the kind of link and the role the message names.
    // ailleurs/journal.txt belongs to no run, so it may become the report.
    const struct {
        std::string fichier; // made before the opening, with "bloc-match.txt" a link to it
        bool symbolique;
        std::string role; // "" when the opening may go
    } cas[] = {
        {"bloc-match.cvn", true, "points de liaison"},
        {"bloc-TA-match.cvn", false, "points de liaison"},
        {"bloc.tas", true, "tableau d'assemblage"},
        {"bloc.tas", false, "tableau d'assemblage"},
        {"A.key", false, "points d'intérêt de la photo A"},
        {"A-TA.key", true, "points d'intérêt de la photo A"},
        {"A-TA.pgm", false, "image réduite de la photo A"},
        {"ailleurs/journal.txt", true, ""},
        {"ailleurs/journal.txt", false, ""},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.fichier + (c.symbolique ? " (lien symbolique)" : " (lien physique)"));
        // Symbolic-link cases are skipped on Windows builds.
        if (c.symbolique && BuildWindows)
            continue;
        fs::remove(D / "bloc-match.txt");
        const std::string contenu = "contenu de " + c.fichier + "\n";
        const std::string cible = D.Ecrit(c.fichier, contenu);
        if (c.symbolique)
            fs::create_symlink(cible, D / "bloc-match.txt");
        else
            fs::create_hard_link(cible, D / "bloc-match.txt");
        // In the allowed case the report is created through the link, which empties the target.
        // Ferme closes it before the target is read.
        if (c.role.empty()) {
            EXPECT_EQ(Ouvre("p\n" + Bloc("A")), TResultatOuverture::Complete);
            Etat.FSortie.Ferme();
            EXPECT_EQ(LitFichier(cible), "");
            continue;
        }
        // The assembly table is named by its absolute path, as the project is.
        const std::string nomMessage = c.fichier == "bloc.tas" ? cible : c.fichier;
        try {
            Ouvre("p\n" + Bloc("A"));
            ADD_FAILURE() << "ouvert";
        } catch (const EFichier& e) {
            EXPECT_EQ(std::string(e.what()),
                      "Ouverture refusée : le fichier bloc-match.txt (rapport) est aussi le "
                      "fichier " +
                          nomMessage + " (" + c.role + "), que l'ouverture viderait.");
        }
        EXPECT_EQ(LitFichier(cible), contenu);
        // Both names show the same unchanged content, since they are one file.
        EXPECT_EQ(LitFichier(D / "bloc-match.txt"), contenu);
        EXPECT_FALSE(Etat.ProjetCoherent);
        // Removing the target keeps it from clashing with the next case.
        fs::remove(cible);
    }
}

} // namespace
