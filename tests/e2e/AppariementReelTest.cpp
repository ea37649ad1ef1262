// The fast matcher against the literal scans on real extractor output: two generated views of one
// textured scene, their keypoints from the extractor itself.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "Appariement.h"
#include "Descripteurs.h"
#include "DossierTemporaire.h"
#include "FenetreFactice.h"
#include "NoyauDistance.h"
#include "Processus.h"

namespace fs = std::filesystem;

namespace {

// Appends the records of a keypoint file to the table as photograph `photo`.
void Charge(TEtat& etat, const fs::path& cle, int32_t photo) {
    std::ifstream f(cle, std::ios::binary);
    int32_t n = 0, longueur = 0;
    f.read(reinterpret_cast<char*>(&n), 4);
    f.read(reinterpret_cast<char*>(&longueur), 4);
    // A keypoint file opens with the key count and the descriptor length, then holds one 144-byte
    // record per key; the parse below assumes 128-byte descriptors.
    ASSERT_EQ(longueur, 128);
    // Inclusive range of this photograph's keys in the table: with 300 keys already loaded and n =
    // 1000, it spans 300 to 1299.
    IKey r{static_cast<int32_t>(etat.Keys.size()), static_cast<int32_t>(etat.Keys.size()) + n - 1};
    for (int32_t i = 0; i < n; ++i) {
        unsigned char enr[144];
        f.read(reinterpret_cast<char*>(enr), 144);
        Key k;
        k.Photo = photo;
        // X and Y are the record's first two four-byte values; the descriptor bytes start at
        // offset 16.
        std::memcpy(&k.X, enr, 4);
        std::memcpy(&k.Y, enr + 4, 4);
        for (int j = 0; j < 128; ++j)
            k.Desc[j] = enr[16 + j];
        etat.Keys.push_back(std::move(k));
    }
    etat.IKeys.push_back(r);
}

TEST(AppariementReel, NoyauxEgauxAuBalayageLitteral) {
    const TDossierTemporaire dossier;
    const fs::path& d = dossier.Chemin;
    ASSERT_EQ(ExecuteEtAttend(LIGAPT_BIN_DIR "/genere_scene",
                              {"--sortie", d.string(), "--nombre", "2", "--largeur", "640", "--hauteur",
                               "480", "--format", "pgm", "--graine", "9"}),
              0);
    TEtat etat;
    for (int i = 1; i <= 2; ++i) {
        const fs::path image = d / ("vue_0" + std::to_string(i) + ".pgm");
        ASSERT_EQ(ExecuteEtAttend(LIGAPT_BIN_DIR "/Siftpp_kwz.LINUX", {image.string()}), 0);
        Charge(etat, d / ("vue_0" + std::to_string(i) + ".key"), i - 1);
        etat.ListePhotos.push_back({"vue_0" + std::to_string(i), std::make_unique<TPhoto>()});
    }
    etat.NbPhotos = 2;
    // Fin - Deb > 500 means more than 501 keys, enough for the link count below to mean something.
    ASSERT_GT(etat.IKeys[0].Fin - etat.IKeys[0].Deb, 500);

    // The literal scans.
    std::vector<int32_t> attendus;
    // Reference result: a key of photograph 0 keeps its nearest key in photograph 1 only when that
    // key's nearest in photograph 0 is it in turn; otherwise -1.
    for (int32_t k = etat.IKeys[0].Deb; k <= etat.IKeys[0].Fin; ++k) {
        int32_t m = PlusProche(etat, k, 1);
        if (m >= 0 && PlusProche(etat, m, 0) != k)
            m = -1;
        attendus.push_back(m);
    }
    int32_t liens = 0;
    for (const int32_t m : attendus)
        liens += m >= 0;
    EXPECT_GT(liens, 100);

    TFenetreFactice fenetre;

    // Each kernel that this machine offers is forced in turn and must give exactly the reference
    // links.
    for (const TTypeNoyau type : {TTypeNoyau::Portable, TTypeNoyau::Avx2, TTypeNoyau::Avx512}) {
        if (!NoyauDisponible(type))
            continue;
        ForceNoyau(type);
        // Links are cleared so that each kernel starts from none; one pair, one process.
        EffaceLiens(etat);
        etat.Couples = {IKey{0, 1}};
        etat.NbCouples = 1;
        etat.NbProcess = 1;
        // Captures standard output so the matcher's printing stays out of the test log.
        testing::internal::CaptureStdout();
        ApparieCouples(etat, fenetre, 0);
        testing::internal::GetCapturedStdout();
        std::vector<int32_t> obtenus;
        for (int32_t k = etat.IKeys[0].Deb; k <= etat.IKeys[0].Fin; ++k) {
            const auto& l = etat.Keys[static_cast<size_t>(k)].Liens;
            obtenus.push_back(l.empty() ? -1 : l[1]);
        }
        EXPECT_EQ(obtenus, attendus) << Noyau(type).Nom;
    }
    // Restores the automatic choice so later tests do not run with the last forced kernel.
    NoyauAutomatique();
}

} // namespace
