#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "DossierTemporaire.h"
#include "Erreurs.h"
#include "FichierCles.h"
#include "MatchPhoto.h"
#include "OctetsCles.h"
#include "ProgrammeEssai.h"
#include "Systeme.h"

#if !LIGAPT_WINDOWS
#include <sys/stat.h>

#include "UtilisateurOrdinaire.h"
#endif

namespace fs = std::filesystem;

namespace {

std::vector<std::string> Lignes(const std::string& nom) {
    std::vector<std::string> lignes;
    std::ifstream flux(nom, std::ios::binary);
    for (std::string l; std::getline(flux, l);)
        lignes.push_back(l);
    return lignes;
}

// A project folder made current, whose extractor is the test program: it copies a two-record keypoint
// file beside the image it is given and ends with the status the test sets.
class CalculKeyProgramme : public ::testing::Test {
protected:
    void SetUp() override {
        Ancien = fs::current_path();
        fs::current_path(Dossier.Chemin);
        AncienSift = NomSift;
        NomSift = CheminProgrammeEssai;
        Extrait = Int32(2) + Int32(128) + std::string(2 * 144, '\x11');
        DefinitVariable("LIGAPT_ESSAI_MODELE", Dossier.Ecrit("modele", Extrait));
        DefinitVariable("LIGAPT_ESSAI_JOURNAL", Dossier / "journal");
        Photo.Nom = "IMG_1.JPG";
        Photo.LargeurReduite = 750;
        Photo.HauteurReduite = 500;
    }
    void TearDown() override {
        for (const char* v :
             {"LIGAPT_ESSAI_MODELE", "LIGAPT_ESSAI_JOURNAL", "LIGAPT_ESSAI_STATUT", "LIGAPT_ESSAI_ERREUR"})
            DefinitVariable(v, "");
        NomSift = AncienSift;
        fs::current_path(Ancien);
    }
    std::string Complet() const { return Extrait + Int32(750) + Int32(500); }

    TDossierTemporaire Dossier;
    fs::path Ancien;
    std::string AncienSift, Extrait;
    TPhoto Photo;
};

} // namespace

// Linux takes 127 (not executed) for a failure; the Windows build ignores every exit status and uses the
// file the extractor left.
TEST_F(CalculKeyProgramme, StatutDeSortieSelonLeSysteme) {
    for (const int statut : {0, 3, 127}) {
        SCOPED_TRACE(statut);
        fs::remove("IMG_1.key");
        DefinitVariable("LIGAPT_ESSAI_STATUT", std::to_string(statut));
        Photo.NbKeys = -1;
        if (statut == 127 && StatutExtracteurVerifie) {
            try {
                Photo.CalculKey("");
                ADD_FAILURE() << "statut 127 accepté";
            } catch (const ESysteme& e) {
                EXPECT_EQ(e.Code, 127);
                EXPECT_NE(std::string(e.what()).find(NomSift), std::string::npos) << e.what();
            }
            continue;
        }
        Photo.CalculKey("");
        EXPECT_EQ(Photo.NbKeys, 2);
        EXPECT_EQ(LitFichier("IMG_1.key"), Complet());
    }
}

// The extractor gets the reduced image's absolute path as one argument, blanks included; in the Windows
// build its command line is the two paths in double quotes.
TEST_F(CalculKeyProgramme, CheminAbsoluEnUnSeulArgument) {
    fs::create_directory("mon projet");
    fs::current_path("mon projet");
    Photo.Nom = "vol/ma photo 1.jpg";
    Photo.CalculKey("-TA");
    EXPECT_EQ(Photo.NbKeys, 2);
    const std::string pgm = fs::current_path().string() + DelimiteurChemin + "ma photo 1-TA.pgm";
    const auto lignes = Lignes(Dossier / "journal");
    ASSERT_GE(lignes.size(), 3u);
    EXPECT_EQ(lignes[1], "1");
    EXPECT_EQ(lignes[2], pgm);
    if (BuildWindows) {
        ASSERT_EQ(lignes.size(), 6u);
        EXPECT_EQ(lignes[5], "\"" + NomSift + "\" \"" + pgm + "\"");
    }
    EXPECT_TRUE(fs::exists("ma photo 1-TA.key"));
}

// An extractor that fails (here, a full disk) says why on its standard error and writes nothing: the error
// names the keypoint file and ends with the extractor's last line, which still reaches our own.
TEST_F(CalculKeyProgramme, LeMessageDeLExtracteurExpliqueSonEchec) {
    DefinitVariable("LIGAPT_ESSAI_MODELE", "");
    DefinitVariable("LIGAPT_ESSAI_STATUT", "1");
    const std::string cause =
        "Siftpp_kwz : Erreur d'écriture dans le fichier IMG_1.key : No space left on device";
    DefinitVariable("LIGAPT_ESSAI_ERREUR", "début\n" + cause + "\n");
    const std::string k = fs::current_path().string() + DelimiteurChemin + "IMG_1.key";
    testing::internal::CaptureStderr();
    try {
        Photo.CalculKey("");
        ADD_FAILURE() << "aucun fichier écrit, et pourtant accepté";
    } catch (const EFichier& e) {
        EXPECT_EQ(e.Fichier, k);
        EXPECT_EQ(std::string(e.what()), "Le programme d'extraction n'a pas écrit le fichier " + k +
                                             "\nMessage du programme d'extraction : " + cause);
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "début\n" + cause + "\n");
}

#if !LIGAPT_WINDOWS
// A complete keypoint file that an earlier run left and whose owner may no longer read it (mode 000, or
// 200: write only) cannot be trusted: the extractor rebuilds it, and it gets its owner's read and write
// back, as a reduced image does. Only an ordinary user meets it: root reads whatever the mode.
TEST_F(CalculKeyProgramme, UnFichierIlliblePourSonProprietaireEstRefait) {
    for (const mode_t mode : {0000, 0200}) {
        SCOPED_TRACE(mode);
        const std::string k = Dossier / "IMG_1.key";
        // Its trailer is the reduced size, so that only its mode keeps it from being kept as it is.
        Dossier.Ecrit("IMG_1.key",
                      Int32(1) + Int32(128) + std::string(144, '\x22') + Int32(750) + Int32(500));
        ASSERT_EQ(::chmod(k.c_str(), mode), 0);
        fs::remove(Dossier / "journal");
        // The test program copied into the folder, where the ordinary user may run it.
        const std::string sift = Dossier / "extracteur";
        fs::copy_file(CheminProgrammeEssai, sift, fs::copy_options::overwrite_existing);
        NomSift = sift;
        const TIssueUtilisateurOrdinaire issue = EnUtilisateurOrdinaire(Dossier.Chemin, [this] {
            Photo.CalculKey("");
            return Photo.NbKeys == 2 ? std::string() : "NbKeys " + std::to_string(Photo.NbKeys);
        });
        if (!issue.Possible)
            GTEST_SKIP() << "aucun utilisateur ordinaire possible ici";
        EXPECT_EQ(issue.Erreur, "");
        EXPECT_EQ(LitFichier(k), Complet());
        struct stat etat {};
        ASSERT_EQ(::stat(k.c_str(), &etat), 0);
        EXPECT_EQ(etat.st_mode & 07777, mode | 0600);
        EXPECT_TRUE(fs::exists(Dossier / "journal")) << "l'extracteur n'a pas été lancé";
    }
}
#endif
