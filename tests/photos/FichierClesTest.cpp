#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "DossierTemporaire.h"
#include "Erreurs.h"
#include "FichierCles.h"
#include "MatchPhoto.h"
#include "OctetsCles.h"
#include "Systeme.h"

#if !LIGAPT_WINDOWS
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {

// What the extractor writes: header and `enregistrements` records (n by default) of varied bytes.
std::string Extraction(int32_t n, int32_t longueur = 128, int64_t enregistrements = -1) {
    if (enregistrements < 0)
        enregistrements = n;
    std::string s = Int32(n) + Int32(longueur);
    for (int64_t i = 0; i < enregistrements * 144; ++i)
        s += static_cast<char>(i * 7 + 3);
    return s;
}

// What a failure leaves: no file, or an empty one that no run trusts.
bool SansContenu(const std::string& nom) {
    return !fs::exists(nom) || fs::file_size(nom) == 0;
}

void Ecrit(const std::string& nom, const std::string& contenu) {
    std::ofstream f(nom, std::ios::binary | std::ios::trunc);
    f << contenu;
}

// A project folder made current for the test, with a fake extractor script assigned to NomSift. The
// script logs each start and its arguments, then does what the test asks. The Windows build has its own
// tests of CalculKey, with a fake extractor program.
class CalculKeyTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (BuildWindows)
            GTEST_SKIP() << "extracteur factice en script shell";
        Dossier = CreeDossierTemporaire("cles").string();
        Ancien = fs::current_path().string();
        fs::current_path(Dossier);
        Photo.Nom = "vol/IMG_1.JPG";
        Photo.LargeurReduite = 750;
        Photo.HauteurReduite = 500;
        K = Dossier + "/IMG_1.key";
        AncienSift = NomSift;
    }
    void TearDown() override {
        if (Dossier.empty())
            return;
        NomSift = AncienSift;
        fs::current_path(Ancien);
        fs::remove_all(Dossier);
    }

    // `action` runs with $k the keypoint file beside the image given in $1.
    void Extracteur(const std::string& action) {
        NomSift = Dossier + "/extracteur.sh";
        Ecrit(NomSift, "#!/bin/sh\n"
                       "echo lance >> '" +
                           Dossier + "/marque'\n" + "printf '%s\\n%s\\n' \"$#\" \"$1\" > '" + Dossier +
                           "/arguments'\n" + "k=\"${1%.pgm}.key\"\n" + action + "\n");
        fs::permissions(NomSift, fs::perms::owner_all);
    }
    // The extractor copies `contenu` to the keypoint file, then ends with `fin`.
    void ExtracteurEcrit(const std::string& contenu, const std::string& fin = "exit 0") {
        Ecrit(Dossier + "/modele", contenu);
        Extracteur("cp '" + Dossier + "/modele' \"$k\"\n" + fin);
    }
    int Lancements() {
        const std::string m = LitFichier(Dossier + "/marque");
        return static_cast<int>(std::count(m.begin(), m.end(), '\n'));
    }
    std::string Fin(int32_t l, int32_t h) { return Int32(l) + Int32(h); }

    std::string Dossier, Ancien, K, AncienSift;
    TPhoto Photo;
};

TEST_F(CalculKeyTest, ExtraitPuisGardeLeFichierComplete) {
    ExtracteurEcrit(Extraction(3));
    Photo.CalculKey("");
    EXPECT_EQ(Photo.NbKeys, 3);
    EXPECT_EQ(LitFichier(K), Extraction(3) + Fin(750, 500));
    EXPECT_EQ(LitFichier(Dossier + "/arguments"), "1\n" + Dossier + "/IMG_1.pgm\n");

    // Next run with the same reduced size: kept byte for byte, no extractor.
    const auto date = fs::last_write_time(K);
    Photo.NbKeys = 0;
    Photo.CalculKey("");
    EXPECT_EQ(Photo.NbKeys, 3);
    EXPECT_EQ(Lancements(), 1);
    EXPECT_EQ(LitFichier(K), Extraction(3) + Fin(750, 500));
    EXPECT_EQ(fs::last_write_time(K), date);

    // Another subsampling factor: extracted again, with the new trailer.
    Photo.LargeurReduite = 3000;
    Photo.HauteurReduite = 2000;
    Photo.CalculKey("");
    EXPECT_EQ(Lancements(), 2);
    EXPECT_EQ(LitFichier(K), Extraction(3) + Fin(3000, 2000));

    // The suffix selects another file.
    Photo.CalculKey("-TA");
    EXPECT_EQ(Lancements(), 3);
    EXPECT_EQ(LitFichier(Dossier + "/arguments"), "1\n" + Dossier + "/IMG_1-TA.pgm\n");
    EXPECT_TRUE(fs::exists(Dossier + "/IMG_1-TA.key"));
}

TEST_F(CalculKeyTest, FichierExistantGardeOuExtraitDeNouveau) {
    struct Cas {
        const char* quoi;
        std::string contenu;
        bool garde;
    };
    const std::string fin = Fin(750, 500);
    const Cas cas[] = {
        {"valide, un point", Extraction(1) + fin, true},
        {"valide", Extraction(4) + fin, true},
        {"autre largeur", Extraction(4) + Fin(751, 500), false},
        {"autre hauteur", Extraction(4) + Fin(750, 499), false},
        {"hauteur et largeur échangées", Extraction(4) + Fin(500, 750), false},
        {"aucun point", Extraction(0) + fin, false},
        {"nombre négatif", Extraction(-1, 128, 0) + fin, false},
        {"longueur 127", Extraction(4, 127) + fin, false},
        {"longueur 0", Extraction(4, 0) + fin, false},
        {"un octet de trop", Extraction(4) + "x" + fin, false},
        {"un octet de moins", Extraction(4) + fin.substr(1), false},
        {"sans fin", Extraction(4), false},
        {"nombre énorme", Extraction(2147483647, 128, 1) + fin, false},
        {"vide", "", false},
        {"sept octets", Extraction(1).substr(0, 7), false},
    };
    const std::string extrait = Extraction(2);
    ExtracteurEcrit(extrait);
    int lancements = 0;
    for (const auto& c : cas) {
        SCOPED_TRACE(c.quoi);
        Ecrit(K, c.contenu);
        Photo.NbKeys = -7;
        Photo.CalculKey("");
        if (c.garde) {
            EXPECT_EQ(LitFichier(K), c.contenu);
            EXPECT_EQ(Photo.NbKeys, static_cast<int32_t>((c.contenu.size() - 16) / 144));
        } else {
            ++lancements;
            EXPECT_EQ(LitFichier(K), extrait + fin);
            EXPECT_EQ(Photo.NbKeys, 2);
        }
        EXPECT_EQ(Lancements(), lancements);
    }
}

TEST_F(CalculKeyTest, IssuesDeLExtracteur) {
    enum Issue { Utilise, ErreurSysteme, Absent, Malforme };
    struct Cas {
        const char* quoi;
        std::string script;
        Issue issue;
        int code;    // ErreurSysteme: the code; Utilise: NbKeys
        bool ancien; // an invalid file from an earlier run lies at K
    };
    const std::string bon = Extraction(5);
    const Cas cas[] = {
        {"statut 1 après un bon fichier", "cp \"$MODELE\" \"$k\"; exit 1", Utilise, 5, true},
        {"statut 0", "cp \"$MODELE\" \"$k\"", Utilise, 5, false},
        {"aucun point trouvé", "printf '\\000\\000\\000\\000\\200\\000\\000\\000' > \"$k\"", Utilise, 0,
         false},
        {"statut 127", "cp \"$MODELE\" \"$k\"; exit 127", ErreurSysteme, 127, false},
        {"tué", "cp \"$MODELE\" \"$k\"; kill -9 $$", ErreurSysteme, -9, false},
        {"n'écrit rien", "exit 0", Absent, 0, false},
        {"n'écrit rien, ancien fichier présent", "exit 0", Absent, 0, true},
        {"fichier tronqué", "head -c 727 \"$MODELE\" > \"$k\"", Malforme, 0, false},
        {"un octet de trop", "cp \"$MODELE\" \"$k\"; printf x >> \"$k\"", Malforme, 0, false},
        {"en-tête coupé", "printf '\\005\\000' > \"$k\"", Malforme, 0, false},
        {"longueur de descripteur 64",
         "printf '\\005\\000\\000\\000\\100\\000\\000\\000' > \"$k\"; tail -c 720 \"$MODELE\" >> \"$k\"",
         Malforme, 0, false},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.quoi);
        Ecrit(Dossier + "/modele", bon);
        Extracteur("MODELE='" + Dossier + "/modele'\n" + c.script);
        fs::remove(K);
        if (c.ancien)
            Ecrit(K, Extraction(5) + Fin(1, 1));
        try {
            Photo.CalculKey("");
            ASSERT_EQ(c.issue, Utilise);
            EXPECT_EQ(Photo.NbKeys, c.code);
            EXPECT_EQ(fs::file_size(K), 144u * static_cast<unsigned>(c.code) + 16u);
        } catch (const ESysteme& e) {
            ASSERT_EQ(c.issue, ErreurSysteme) << e.what();
            EXPECT_EQ(e.Code, c.code);
            EXPECT_NE(std::string(e.what()).find(NomSift), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find(std::to_string(c.code)), std::string::npos) << e.what();
        } catch (const EFichier& e) {
            ASSERT_EQ(c.issue, Absent) << e.what();
            EXPECT_EQ(e.Fichier, K);
            EXPECT_NE(std::string(e.what()).find(K), std::string::npos) << e.what();
            EXPECT_TRUE(SansContenu(K)) << "l'ancien fichier ne doit pas être complété";
        } catch (const EFormat& e) {
            ASSERT_EQ(c.issue, Malforme) << e.what();
            EXPECT_NE(std::string(e.what()).find(K), std::string::npos) << e.what();
            EXPECT_TRUE(SansContenu(K));
        }
    }
}

// An extractor that ends by a signal fails the photograph: the message keeps its start, then names the
// photograph and the signal, and for SIGKILL the likely lack of memory; status 127 keeps its message.
TEST_F(CalculKeyTest, FinParUnSignalExpliquee) {
    struct Cas {
        std::string script;
        std::string attendu; // after the extractor's path
    };
    const std::string message = "\nMessage du programme d'extraction : Siftpp_kwz : pyramide";
    const Cas cas[] = {
        {"kill -9 $$",
         " (code -9) pour la photo vol/IMG_1.JPG : arrêté par le signal SIGKILL (9), le système "
         "a très probablement manqué de mémoire" +
             message},
        {"kill -TERM $$",
         " (code -15) pour la photo vol/IMG_1.JPG : arrêté par le signal SIGTERM (15)" + message},
        {"exit 127", " (code 127)" + message},
    };
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.script);
        Extracteur("echo 'Siftpp_kwz : pyramide' >&2\n" + c.script);
        testing::internal::CaptureStderr();
        try {
            Photo.CalculKey("");
            ADD_FAILURE() << "accepté";
        } catch (const ESysteme& e) {
            EXPECT_EQ(std::string(e.what()), "Échec du programme d'extraction " + NomSift + c.attendu);
        }
        testing::internal::GetCapturedStderr();
    }
}

// A keypoint file of another size, 600 and reached through a symbolic link: extracted again into the
// same file, which keeps its permissions and its link.
TEST_F(CalculKeyTest, FichierRemplaceGardeLienEtPermissions) {
    ExtracteurEcrit(Extraction(2));
    fs::create_directory(Dossier + "/cles");
    const std::string cible = Dossier + "/cles/IMG_1.key";
    Ecrit(cible, Extraction(3) + Fin(1, 1));
    fs::permissions(cible, fs::perms(0600));
    fs::create_symlink("cles/IMG_1.key", K);
    Photo.CalculKey("");
    EXPECT_EQ(Photo.NbKeys, 2);
    EXPECT_TRUE(fs::is_symlink(K));
    EXPECT_EQ(LitFichier(cible), Extraction(2) + Fin(750, 500));
    EXPECT_EQ(fs::status(cible).permissions(), fs::perms(0600));
    EXPECT_EQ(fs::directory_iterator(Dossier + "/cles")->path(), cible);
}

#if !LIGAPT_WINDOWS
// A FIFO under the keypoint file's name, with a writer that never writes: no run reads it, the extraction
// takes its place.
TEST_F(CalculKeyTest, UnTubeEstRemplaceParLExtraction) {
    ASSERT_EQ(::mkfifo(K.c_str(), 0600), 0);
    const int ecrivain = ::open(K.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(ecrivain, 0);
    int32_t n = 0;
    EXPECT_FALSE(FichierClesValide(K, 750, 500, n));
    ExtracteurEcrit(Extraction(2));
    Photo.CalculKey("");
    ::close(ecrivain);
    EXPECT_EQ(Photo.NbKeys, 2);
    EXPECT_TRUE(fs::is_regular_file(K));
    EXPECT_EQ(Lancements(), 1);
}
#endif

TEST_F(CalculKeyTest, ExtracteurIntrouvable) {
    NomSift = Dossier + "/absent/Siftpp_kwz.LINUX";
    try {
        Photo.CalculKey("");
        FAIL();
    } catch (const ESysteme& e) {
        EXPECT_EQ(e.Code, -1);
        EXPECT_NE(std::string(e.what()).find(NomSift), std::string::npos) << e.what();
    }
}

// Blanks in the project's folder and in the photograph's name: the image path is still one argument.
TEST_F(CalculKeyTest, CheminAvecBlancsEnUnSeulArgument) {
    ExtracteurEcrit(Extraction(1));
    const std::string projet = Dossier + "/mon projet à blancs";
    fs::create_directory(projet);
    fs::current_path(projet);
    Photo.Nom = "sous dossier\\ma photo 1.tif";
    Photo.CalculKey("");
    EXPECT_EQ(LitFichier(Dossier + "/arguments"), "1\n" + projet + "/ma photo 1.pgm\n");
    EXPECT_EQ(Photo.NbKeys, 1);
    EXPECT_EQ(fs::file_size(projet + "/ma photo 1.key"), 160u);
}

// A full disk while the trailer is appended: reported naming the file, and no incomplete file left.
#if !LIGAPT_WINDOWS
TEST_F(CalculKeyTest, EcritureDeLaFinImpossible) {
    const std::string extrait = Extraction(2);
    ExtracteurEcrit(extrait);
    const auto ancienSignal = std::signal(SIGXFSZ, SIG_IGN);
    rlimit ancienne{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &ancienne), 0);
    rlimit limite = ancienne;
    limite.rlim_cur = extrait.size() + 4; // half the trailer fits
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limite), 0);
    try {
        Photo.CalculKey("");
        ADD_FAILURE() << "écriture réussie malgré la limite";
    } catch (const EFichier& e) {
        EXPECT_EQ(e.Fichier, K);
        EXPECT_NE(std::string(e.what()).find("Erreur d'écriture"), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find(K), std::string::npos) << e.what();
    }
    ::setrlimit(RLIMIT_FSIZE, &ancienne);
    std::signal(SIGXFSZ, ancienSignal);
    EXPECT_TRUE(SansContenu(K));
}
#endif

class CalculKeyConcurrent : public CalculKeyTest {};

// Several workers extract at once, each its own photographs.
TEST_F(CalculKeyConcurrent, UnExtracteurParFil) {
    // Each photograph gets its own record count, from a template named after its keypoint file.
    Extracteur("cp '" + Dossier + "/modele-'\"$(basename \"$k\")\" \"$k\"");
    constexpr int nbFils = 4;
    constexpr int parFil = 2;
    std::vector<TPhoto> photos(nbFils * parFil);
    for (size_t i = 0; i < photos.size(); ++i) {
        photos[i].Nom = "P" + std::to_string(i + 1) + ".jpg";
        photos[i].LargeurReduite = 100 + static_cast<int32_t>(i);
        photos[i].HauteurReduite = 50;
        Ecrit(Dossier + "/modele-P" + std::to_string(i + 1) + ".key",
              Extraction(static_cast<int32_t>(i + 1)));
    }
    std::vector<std::string> erreurs(nbFils);
    std::vector<std::thread> fils;
    for (int t = 0; t < nbFils; ++t)
        fils.emplace_back([&, t] {
            try {
                for (int k = 0; k < parFil; ++k)
                    photos[static_cast<size_t>(t * parFil + k)].CalculKey("");
            } catch (const std::exception& e) {
                erreurs[static_cast<size_t>(t)] = e.what();
            }
        });
    for (auto& f : fils)
        f.join();
    for (const auto& e : erreurs)
        EXPECT_EQ(e, "");
    for (size_t i = 0; i < photos.size(); ++i) {
        const auto n = static_cast<int32_t>(i + 1);
        EXPECT_EQ(photos[i].NbKeys, n);
        int32_t lu = 0;
        EXPECT_TRUE(FichierClesValide(Dossier + "/P" + std::to_string(n) + ".key", 100 + n - 1, 50, lu));
        EXPECT_EQ(lu, n);
    }
    EXPECT_EQ(Lancements(), nbFils * parFil);
}

} // namespace
