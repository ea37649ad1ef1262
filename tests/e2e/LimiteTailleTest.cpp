// A whole run under a file-size limit (ulimit -f) smaller than the reduced images: the window reports the
// failed write naming the file, instead of the program dying without a word.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "DossierTemporaire.h"
#include "LimiteTaille.h"
#include "Processus.h"

namespace fs = std::filesystem;

TEST(LimiteTaille, EcritureRefuseeSignaleeDansLaFenetre) {
    const TDossierTemporaire dossier;
    const fs::path scene = dossier.Chemin / "scene";
    ASSERT_EQ(ExecuteEtAttend(LIGAPT_BIN_DIR "/genere_scene", {"--sortie", scene.string(), "--nombre", "2",
                                                               "--largeur", "480", "--hauteur", "360"}),
              0);
    const fs::path journal = dossier.Chemin / "journal.txt";
    // A reduced image is 240 x 180 bytes.
    const int statut = LanceSousLimiteTaille(LIGAPT_BIN_DIR "/ligapt-e2e",
                                             {(scene / "scene.cvn").string(), "liaison", "--workers", "1"},
                                             16 * 1024, journal.string());
    const std::string sortie = LitFichier(journal.string());
    EXPECT_EQ(statut, 1) << sortie;
    const std::string attendu = "MESSAGE: Erreur d'écriture dans le fichier vue_01.pgm";
    EXPECT_NE(sortie.find(attendu), std::string::npos) << sortie;
    for (const auto& e : fs::directory_iterator(scene))
        EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
}
