/*
 * Tests the loading of keypoint files into the state's key table. The helpers build each file in
 * memory: an 8-byte header holding the record count and 128, then 144-byte records of x, y, angle
 * and scale as 32-bit float words followed by 128 descriptor bytes. The fixture writes each file
 * beside its photograph in a scratch folder made current, with the report open. LitKey then runs
 * on the whole project, and the tests check the keys, each photograph's IKey range, the memo's
 * summary lines and the report, including files that are short, inconsistent or missing.
 * PasEtReserve, the thinning rule for a keypoint limit, is checked on its own first.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <numbers>

#include "DossierTemporaire.h"
#include "FenetreFactice.h"
#include "Format.h"
#include "LitKey.h"
#include "NomFichier.h"
#include "OctetsCles.h"

namespace fs = std::filesystem;

namespace {

// The recording window with no limit "Nb maxi de points Sift" to start with; its reads are counted.
class FenetreClesFactice : public TFenetreFactice {
public:
    // A limit of 0 gives step 1, as in PasEtReserve's cases below, so tests that leave it keep
    // every record up to the photograph's count.
    FenetreClesFactice() { NSift = 0; }
    int NbLitNSift = 0;
    // Counting the reads shows the limit is read once per photograph: six reads for the six
    // photographs of PasReserveEtPlagesChainees.
    int32_t LitNSift() override {
        ++NbLitNSift;
        return TFenetreFactice::LitNSift();
    }
};

struct Enregistrement {
    float x = 0, y = 0, angle = 0, echelle = 0;
    uint8_t base = 0; // descriptor byte j is base + j (mod 256)
};

// One 144-byte record: the bit patterns of x, y, angle and scale as four 32-bit words, then 128
// descriptor bytes; with base 200, byte 56 wraps to 0.
void AjouteEnregistrement(std::string& s, const Enregistrement& e) {
    Ajoute32(s, std::bit_cast<uint32_t>(e.x));
    Ajoute32(s, std::bit_cast<uint32_t>(e.y));
    Ajoute32(s, std::bit_cast<uint32_t>(e.angle));
    Ajoute32(s, std::bit_cast<uint32_t>(e.echelle));
    for (int j = 0; j < 128; ++j)
        s += static_cast<char>(static_cast<uint8_t>(e.base + j));
}

// The 8-byte header: the count the file announces, which may differ from the records written, then
// 128, matching the descriptor bytes per record.
std::string EnTete(int32_t n) {
    std::string s;
    Ajoute32(s, static_cast<uint32_t>(n));
    Ajoute32(s, 128);
    return s;
}

// A keypoint file of `enregistrements` records where record i has x = i, y = 2i, angle 0, scale 1.
std::string Numerotes(int32_t n, int64_t enregistrements) {
    std::string s = EnTete(n);
    // 8 header bytes, 144 per record, and the 8 bytes of the two trailing words.
    s.reserve(static_cast<size_t>(8 + 144 * enregistrements + 8));
    for (int64_t i = 0; i < enregistrements; ++i)
        AjouteEnregistrement(
            s, {static_cast<float>(i), static_cast<float>(2 * i), 0, 1, static_cast<uint8_t>(i)});
    // Two extra words after the records: a reader told to expect more records meets these 8 bytes,
    // shorter than a record, then the end of the file.
    Ajoute32(s, 750);
    Ajoute32(s, 500);
    return s;
}

// True for a slot nothing was written to: every field zero, no links, not Ok; used to check the
// slots left over at the end of the table.
bool Vide(const Key& k) {
    for (float d : k.Desc)
        if (d != 0)
            return false;
    return k.Num == 0 && k.Photo == 0 && k.X == 0 && k.Y == 0 && k.Echelle == 0 && k.Orient == 0 &&
           k.Liens.empty() && !k.Ok;
}

// A project folder made current, with the report open and the photographs given.
class LitKeyTest : public ::testing::Test {
protected:
    // Relative key file names and the report then land in the scratch folder; the report must
    // exist before LitKey writes its summaries.
    void SetUp() override {
        Ancien = fs::current_path();
        fs::current_path(Dossier.Chemin);
        Etat.FSortie.Cree("rapport.txt");
    }
    void TearDown() override {
        Etat.FSortie.Ferme();
        fs::current_path(Ancien);
    }
    // The entry text is the name up to its last dot, or the whole name if it has none. The
    // returned reference stays valid across later additions because the TPhoto lives in its own
    // unique_ptr allocation.
    TPhoto& AjoutePhoto(const std::string& nom, int32_t nbKeys, const std::string& fichier) {
        auto p = std::make_unique<TPhoto>();
        p->Nom = nom;
        p->NbKeys = nbKeys;
        p->FacteurX = 1;
        p->FacteurY = 1;
        TPhoto& r = *p;
        Etat.ListePhotos.push_back({nom.substr(0, nom.rfind('.')), std::move(p)});
        Etat.NbPhotos = static_cast<int32_t>(Etat.ListePhotos.size());
        // Ranges are reset for every photograph on each call, so a test sees default IKeys unless
        // it overwrites them afterwards.
        Etat.IKeys.assign(Etat.ListePhotos.size(), IKey{});
        // Empty contents mean no key file at all, as in TroisiemeFichierAbsent and
        // TotalAbsurdeRefuse.
        if (!fichier.empty()) {
            std::ofstream f(NomFichier(nom, ".key", Etat.Suffixe), std::ios::binary);
            f << fichier;
        }
        return r;
    }
    std::string Rapport() {
        Etat.FSortie.Vide();
        return LitFichier("rapport.txt");
    }

    TDossierTemporaire Dossier;
    fs::path Ancien;
    TEtat Etat;
    FenetreClesFactice Fenetre;
};

TEST(PasEtReserve, ArrondiAuPairEnDouble) {
    struct Cas {
        int32_t nbKeys, limite, pas, reserve;
    };
    const Cas cas[] = {
        {14999, 10000, 1, 14999}, // 1.4999
        {15000, 10000, 2, 7500},  // 1.5 -> 2
        {25000, 10000, 2, 12500}, // 2.5 -> 2
        {35000, 10000, 4, 8750},  // 3.5 -> 4
        {5000, 10000, 1, 5000},   // 0.5 -> 0 -> 1
        {15003, 10000, 2, 7502},  // 7501.5 -> 7502
        {12345, 6000, 2, 6172},   // 6172.5 -> 6172
        {1, 10000, 1, 1},
        {4999, 10000, 1, 4999},
        {100, 0, 1, 100},
        {100, -5, 1, 100},
        {0, 10000, 1, 0},
        {-3, 10000, 1, 0},
        {0, 0, 1, 0},
        {2147483647, 1, 2147483647, 1},
        {2147483647, 0, 1, 2147483647},
    };
    for (const auto& c : cas) {
        const TPasReserve r = PasEtReserve(c.nbKeys, c.limite);
        EXPECT_EQ(r.Pas, c.pas) << c.nbKeys << " / " << c.limite;
        EXPECT_EQ(r.Reserve, c.reserve) << c.nbKeys << " / " << c.limite;
    }
}

// Each photograph keeps the last of every step records up to its reserve; ranges follow one another and
// the slot left over by a rounded-up reserve stays empty at the end of the table.
TEST_F(LitKeyTest, PasReserveEtPlagesChainees) {
    struct Cas {
        int32_t nbKeys, pas, stockes;
    };
    const Cas cas[] = {{14999, 1, 14999}, {15000, 2, 7500}, {25000, 2, 12500},
                       {35000, 4, 8750},  {5000, 1, 5000},  {15003, 2, 7501}};
    for (size_t i = 0; i < std::size(cas); ++i)
        AjoutePhoto("P" + std::to_string(i + 1) + ".tif", cas[i].nbKeys,
                    Numerotes(cas[i].nbKeys, cas[i].nbKeys));
    Fenetre.NSift = 10000;
    // A stale start shows that the loading rebuilds every range.
    Etat.IKeys[0].Deb = 99; // whatever an earlier state left
    LitKey(Etat, Fenetre);

    EXPECT_EQ(Fenetre.NbLitNSift, 6);
    EXPECT_EQ(Fenetre.NbTraiteEvenements, 6);
    // Total adds up reserves, not stored records: P6 reserves 7502 but 15003 records at step 2
    // yield only 7501.
    EXPECT_EQ(Etat.Total, 14999 + 7500 + 12500 + 8750 + 5000 + 7502);
    ASSERT_EQ(Etat.Keys.size(), static_cast<size_t>(Etat.Total));
    int32_t deb = 0;
    std::string resumes;
    for (size_t i = 0; i < std::size(cas); ++i) {
        SCOPED_TRACE(i);
        const IKey plage = Etat.IKeys[i];
        EXPECT_EQ(plage.Deb, deb);
        EXPECT_EQ(plage.Fin - plage.Deb + 1, cas[i].stockes);
        for (int32_t k = plage.Deb; k <= plage.Fin; ++k) {
            const Key& cle = Etat.Keys[static_cast<size_t>(k)];
            // With step pas, stored record n is file record (n + 1) * pas - 1, the last of each
            // group: step 4 keeps x = 3, 7, 11. Desc[0] equals that index mod 256, because the
            // record's base was its index cast to uint8.
            const float attendu = static_cast<float>((k - plage.Deb + 1) * cas[i].pas - 1);
            if (cle.X != attendu || cle.Y != 2 * attendu || cle.Photo != static_cast<int32_t>(i) ||
                cle.Desc[0] != static_cast<float>(static_cast<uint8_t>(attendu))) {
                ADD_FAILURE() << "enregistrement " << k << " : X " << cle.X << " au lieu de " << attendu;
                break;
            }
        }
        deb = plage.Fin + 1;
        resumes +=
            Formate("%s  %8d %8d", {"P" + std::to_string(i + 1) + ".tif", cas[i].nbKeys, cas[i].stockes}) +
            "\n";
    }
    // The last range ends two slots before the end of the table, so deb stops at Total - 1,
    // leaving P6's unused slot.
    EXPECT_EQ(deb, Etat.Total - 1);
    EXPECT_TRUE(Vide(Etat.Keys.back()));
    // The step kept is that of the last photograph (2), not the largest (P4's 4).
    EXPECT_EQ(Etat.Pas, 2);
    // Summary format: the name, two spaces, the announced count and the stored count, each
    // right-aligned in 8 characters.
    EXPECT_EQ(Etat.Msg, "P6.tif     15003     7501");
    EXPECT_EQ(Rapport(), "\nLecture des points d'intérêt\n\n" + resumes);
    ASSERT_EQ(Fenetre.Memo.size(), 6u);
    EXPECT_EQ(Fenetre.Memo[0], "P1.tif     14999    14999");
}

TEST_F(LitKeyTest, ConversionsDesChamps) {
    std::string f = EnTete(3);
    const float pi = std::numbers::pi_v<float>;
    const Enregistrement e[] = {{10.5f, 20.25f, pi / 2, 3.75f, 0},
                                {-1.0f, 1e-3f, -pi, 0.5f, 128},
                                {1999.75f, 0.0f, 2.0f, 12.0f, 200}};
    for (const auto& r : e)
        AjouteEnregistrement(f, r);
    TPhoto& p = AjoutePhoto("vol/IMG_7.JPG", 3, f);
    p.FacteurX = 4001.0f / 2000.0f;
    p.FacteurY = 1.5f;
    AjoutePhoto("autre.jpg", 0, EnTete(0));
    // The photograph with records moves to index 1, so its keys carry Photo 1 and its range starts
    // at 0 after autre.jpg's empty one.
    std::swap(Etat.ListePhotos[0], Etat.ListePhotos[1]); // the photograph read is index 1
    LitKey(Etat, Fenetre);

    ASSERT_EQ(Etat.IKeys[1].Deb, 0);
    ASSERT_EQ(Etat.IKeys[1].Fin, 2);
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        const Key& cle = Etat.Keys[static_cast<size_t>(k)];
        // Orient is angle × 200 / π, radians to grades (400 per turn). The product is taken in
        // float and the division in long double, so equality is exact: π/2 gives 100, −π gives
        // −200.
        const float orient = static_cast<float>(static_cast<long double>(e[k].angle * 200.0f) /
                                                std::numbers::pi_v<long double>);
        EXPECT_EQ(cle.Orient, orient);
        EXPECT_EQ(cle.X, e[k].x * p.FacteurX);
        EXPECT_EQ(cle.Y, e[k].y * 1.5f);
        EXPECT_EQ(cle.Echelle, e[k].echelle);
        EXPECT_EQ(cle.Photo, 1);
        EXPECT_EQ(cle.Num, 0);
        for (int j = 0; j < 128; ++j)
            ASSERT_EQ(cle.Desc[j], static_cast<float>(static_cast<uint8_t>(e[k].base + j))) << j;
    }
    EXPECT_FLOAT_EQ(Etat.Keys[0].Orient, 100.0f);
    EXPECT_FLOAT_EQ(Etat.Keys[1].Orient, -200.0f);
    // 20.25 × 1.5 = 30.375 exactly.
    EXPECT_EQ(Etat.Keys[0].Y, 30.375f);
    EXPECT_EQ(Fenetre.Memo,
              (std::vector<std::string>{"autre.jpg         0        0", "vol/IMG_7.JPG         3        3"}));
}

// Files that do not hold what the photograph's count promises. Read failures go to the memo before the
// summary and never to the report; the loading goes on with the next photograph.
TEST_F(LitKeyTest, FichiersAnormaux) {
    // Six whole records, then 100 bytes of the seventh.
    std::string tronque = Numerotes(10, 10).substr(0, 8 + 144 * 6 + 100);
    std::string horsBornesX = EnTete(4), horsBornesY = EnTete(4);
    for (int i = 0; i < 4; ++i) {
        // After scaling by 2, 3e38 and 2e38 exceed the float range: record 2 fails in X, record 1
        // in Y.
        AjouteEnregistrement(horsBornesX, {i == 2 ? 3e38f : 1.0f, 5.0f, 0, 1, 1});
        AjouteEnregistrement(horsBornesY, {10.0f, i == 1 ? 2e38f : 1.0f, 0, 1, 1});
    }
    struct Cas {
        std::string nom;
        int32_t nbKeys;
        std::string fichier;
        std::vector<std::string> memo;
    };
    // Stored counts never exceed the NbKeys reserve (remplace: 25 announced, 10 kept). A zero or
    // negative announced count, or NbKeys 0, stores nothing. The number after "Erreur lecture" is
    // the failing record's index, which is also the count kept. In the Y case, 20.00 is record 1's
    // X already converted (10 × 2). A cut header is shown as count 0.
    const std::vector<Cas> cas = {
        {"zero.tif", 5, Numerotes(0, 5), {"zero.tif         0        0"}},
        {"negatif.tif", 5, Numerotes(-3, 5), {"negatif.tif        -3        0"}},
        {"jamais_extrait.tif", 0, Numerotes(4, 4), {"jamais_extrait.tif         4        0"}},
        {"remplace.tif", 10, Numerotes(25, 25), {"remplace.tif        25       10"}},
        {"tronque.tif",
         10,
         tronque,
         {"Erreur lecture 6         0.00         0.00", "tronque.tif        10        6"}},
        {"enorme.tif",
         5,
         Numerotes(2147483647, 3),
         {"Erreur lecture 3         0.00         0.00", "enorme.tif  2147483647        3"}},
        {"entete_coupe.tif",
         5,
         EnTete(5).substr(0, 5),
         {"Erreur lecture 0         0.00         0.00", "entete_coupe.tif         0        0"}},
        {"x_hors_bornes.tif",
         4,
         horsBornesX,
         {"Erreur lecture 2         0.00         0.00", "x_hors_bornes.tif         4        2"}},
        {"suivant.tif", 2, Numerotes(2, 2), {"suivant.tif         2        2"}},
        {"y_hors_bornes.tif",
         4,
         horsBornesY,
         {"Erreur lecture 1         0.00        20.00", "y_hors_bornes.tif         4        1"}},
    };
    std::vector<std::string> memo;
    for (const auto& c : cas) {
        TPhoto& p = AjoutePhoto(c.nom, c.nbKeys, c.fichier);
        p.FacteurX = 2;
        p.FacteurY = 2;
        memo.insert(memo.end(), c.memo.begin(), c.memo.end());
    }
    LitKey(Etat, Fenetre);
    EXPECT_EQ(Fenetre.Memo, memo);
    EXPECT_EQ(Rapport().find("Erreur"), std::string::npos);

    // Ranges chain across empty and cut-short ones; unused slots stay empty.
    int32_t deb = 0;
    for (size_t i = 0; i < cas.size(); ++i) {
        EXPECT_EQ(Etat.IKeys[i].Deb, deb) << cas[i].nom;
        deb = Etat.IKeys[i].Fin + 1;
    }
    // With step 1, Total is the sum of the NbKeys values (50), whatever the files held.
    EXPECT_EQ(Etat.Total, 5 + 5 + 0 + 10 + 10 + 5 + 5 + 4 + 4 + 2);
    for (auto k = static_cast<size_t>(deb); k < Etat.Keys.size(); ++k)
        ASSERT_TRUE(Vide(Etat.Keys[k])) << k;
    // The record that failed half-converted is not left in the table.
    const IKey fin = Etat.IKeys.back();
    // Only record 0 remains, with X = 10 × 2 = 20.
    EXPECT_EQ(fin.Fin, fin.Deb);
    EXPECT_EQ(Etat.Keys[static_cast<size_t>(fin.Deb)].X, 20.0f);
}

TEST_F(LitKeyTest, TroisiemeFichierAbsent) {
    // The suffix goes into each key file name: P3.tif is looked for as P3-TA.key.
    Etat.Suffixe = "-TA";
    AjoutePhoto("P1.tif", 3, Numerotes(3, 3));
    AjoutePhoto("P2.tif", 2, Numerotes(2, 2));
    AjoutePhoto("P3.tif", 2, "");
    AjoutePhoto("P4.tif", 2, Numerotes(2, 2));
    Etat.IKeys[3] = {500, 900}; // left by a larger earlier run
    // The missing file stops the loading with EFichier, so P4 is never read and neither memo nor
    // report mentions P3.
    try {
        LitKey(Etat, Fenetre);
        FAIL();
    } catch (const EFichier& e) {
        EXPECT_EQ(e.Fichier, "P3-TA.key");
        EXPECT_NE(std::string(e.what()).find("P3-TA.key"), std::string::npos) << e.what();
    }
    const std::vector<std::string> resumes = {"P1.tif         3        3", "P2.tif         2        2"};
    EXPECT_EQ(Fenetre.Memo, resumes);
    EXPECT_EQ(Rapport(), "\nLecture des points d'intérêt\n\n" + resumes[0] + "\n" + resumes[1] + "\n");
    // P1's 3 keys and P2's 2 put P2's range at 3 to 4.
    EXPECT_EQ(Etat.IKeys[1].Fin, 4);
    // The photographs not read have empty ranges, none pointing past the table.
    for (size_t i = 2; i < 4; ++i)
        EXPECT_LT(Etat.IKeys[i].Fin, Etat.IKeys[i].Deb) << i;
}

// A second run starts from an empty table: nothing the later phases wrote survives.
TEST_F(LitKeyTest, DeuxiemeChargementRepartDUneTableVide) {
    TPhoto& p1 = AjoutePhoto("P1.tif", 4, Numerotes(4, 4));
    AjoutePhoto("P2.tif", 3, Numerotes(3, 3));
    LitKey(Etat, Fenetre);
    ASSERT_EQ(Etat.Keys.size(), 7u);
    // Fields written by later phases, which a reload must not keep.
    for (auto& k : Etat.Keys) {
        k.Num = 12;
        k.Ok = true;
        k.Liens = {1, -1};
        k.Orient += 400;
    }
    // With NbKeys 0, P1 stores nothing although its file still holds 4 records; hence its summary
    // "4 0".
    p1.NbKeys = 0; // the first photograph was not extracted this time
    LitKey(Etat, Fenetre);
    ASSERT_EQ(Etat.Keys.size(), 3u);
    EXPECT_EQ(Etat.IKeys[0].Deb, 0);
    // An empty range is written as Fin = Deb - 1.
    EXPECT_EQ(Etat.IKeys[0].Fin, -1);
    EXPECT_EQ(Etat.IKeys[1].Deb, 0);
    EXPECT_EQ(Etat.IKeys[1].Fin, 2);
    for (const auto& k : Etat.Keys) {
        EXPECT_EQ(k.Num, 0);
        EXPECT_FALSE(k.Ok);
        EXPECT_TRUE(k.Liens.empty());
        EXPECT_EQ(k.Orient, 0.0f);
        EXPECT_EQ(k.Photo, 1);
    }
    const std::string bloc = "\nLecture des points d'intérêt\n\n";
    // The report is appended to: each run adds its own heading and summaries.
    EXPECT_EQ(Rapport(), bloc + "P1.tif         4        4\nP2.tif         3        3\n" + bloc +
                             "P1.tif         4        0\nP2.tif         3        3\n");
}

// Counts that would need more memory than the indexes or the machine allow are refused before any
// allocation or file reading.
TEST_F(LitKeyTest, TotalAbsurdeRefuse) {
    // No files are written: the refusal must come before any file is opened, since two counts of
    // int32 max exceed the int32 index range.
    AjoutePhoto("P1.tif", std::numeric_limits<int32_t>::max(), "");
    AjoutePhoto("P2.tif", std::numeric_limits<int32_t>::max(), "");
    try {
        LitKey(Etat, Fenetre);
        FAIL();
    } catch (const EErreur& e) {
        EXPECT_NE(std::string(e.what()).find("P1.tif"), std::string::npos) << e.what();
    }
    EXPECT_TRUE(Etat.Keys.empty());
    EXPECT_TRUE(Fenetre.Memo.empty());
}

} // namespace
