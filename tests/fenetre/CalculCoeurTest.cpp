// The run through the core with a recording window: the progress bar, the phase lines, the end text,
// and a worker count of 0. A shell script stands in for the extractor, so that the run is quick.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "Calcul.h"
#include "DossierTemporaire.h"
#include "Erreurs.h"
#include "FenetreFactice.h"
#include "Format.h"
#include "MatchPhoto.h"
#include "OctetsCles.h"
#include "PoolThreads.h"
#include "Projet.h"
#include "Ressources.h"
#include "TexteDeFin.h"

namespace {

struct CalculCoeur : testing::Test {
    void SetUp() override {
        repertoire = std::filesystem::current_path();
        // An extractor that finds no keypoint, and notes each start.
        NomSift = d.Ecrit("extracteur.sh", "#!/bin/sh\necho \"$1\" >> '" + (d / "demarrages.txt") +
                                               "'\nprintf '\\000\\000\\000\\000\\200\\000\\000\\000' > "
                                               "\"${1%.pgm}.key\"\n");
        ::chmod(NomSift.c_str(), 0755);
        d.Ecrit("camera.txt", "\n\n\n16 12\n");
        std::string pgm = "P5\n16 12\n255\n" + std::string(16 * 12, '\x80');
        std::string cvn = "points.txt\n";
        for (int i = 0; i < 10; ++i) {
            const std::string nom = Formate("p%d.pgm.src", {i});
            d.Ecrit(nom, pgm);
            cvn += nom + "\n0\ncamera.txt\n0\n0\n";
        }
        d.Ecrit("bloc.cvn", cvn);
        ASSERT_EQ(OuvreProjet(etat, fenetre, d / "bloc.cvn"), TResultatOuverture::Complete);
        etat.Mode = ModeLiaison;
        fenetre.Reduc = 1;
        fenetre.CBTA = true;
    }
    void TearDown() override {
        etat.FSortie.Ferme();
        std::filesystem::current_path(repertoire);
    }
    std::filesystem::path repertoire;
    TDossierTemporaire d;
    TEtat etat;
    TFenetreFactice fenetre;
};

using CalculCoeurConcurrent = CalculCoeur;

TEST_F(CalculCoeur, BarrePhasesEtFin) {
    ASSERT_GE(ProcThreadPool().MaxThreadCount(), 1);
    etat.NbProcess = 4;
    Calcul(etat, fenetre);
    etat.FSortie.Vide();

    // Four workers and ten photographs: from position 0 the bar advances by 4 after each of worker 0's
    // photographs 0, 4 and 8 and once more at the end of the phase, held at its maximum of 10.
    ASSERT_GE(fenetre.Barres.size(), 6u);
    std::vector<int32_t> positions;
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(fenetre.Barres[i].Max, 10);
        EXPECT_EQ(fenetre.Barres[i].Pas, 4);
        positions.push_back(fenetre.Barres[i].Position);
    }
    EXPECT_EQ(positions, (std::vector<int32_t>{0, 4, 8, 10, 10}));
    EXPECT_EQ(fenetre.Barres[5].Position, 0); // the reading phase
    EXPECT_EQ(fenetre.Barres.back().Position, 0);
    EXPECT_EQ(etat.NbProcess, ProcThreadPool().MaxThreadCount());
    EXPECT_FALSE(fenetre.SablierActif);

    const std::vector<std::string> labels = {rscalculinteret, rslecturepoint, rsappariement, rsecrituredesr,
                                             ""};
    for (size_t i = 0; i < labels.size(); ++i)
        EXPECT_EQ(fenetre.Labels[i], labels[i]);
    EXPECT_TRUE(EstTexteDeFin(fenetre.Label)) << fenetre.Label;
    EXPECT_EQ(fenetre.Memo.back(), fenetre.Label);

    // Phase lines: the title, then the seconds in 12 characters with 3 decimals.
    const std::string rapport = std::string("\n").append(LitFichier(d / "bloc-match.txt"));
    for (const std::string& titre :
         {rscalculinteret, rslecturepoint, rsappariement, rsnumrotation, rssorties}) {
        const size_t debut = rapport.find(std::string("\n").append(titre).append(" "));
        ASSERT_NE(debut, std::string::npos) << titre;
        const size_t fin = rapport.find('\n', debut + 1);
        const std::string secondes = rapport.substr(debut + 1 + titre.size(), fin - debut - 1 - titre.size());
        EXPECT_EQ(secondes.size(), 12u) << titre;
        const size_t point = secondes.find('.');
        EXPECT_EQ(point, secondes.size() - 4) << titre;
        EXPECT_EQ(secondes.find_first_not_of(" 0123456789."), std::string::npos) << titre;
    }
}

// With no worker the extraction makes nothing: the keypoint files of the earlier run are read again.
TEST_F(CalculCoeur, AucunTravailleur) {
    etat.NbProcess = ProcThreadPool().MaxThreadCount();
    Calcul(etat, fenetre);
    const std::string demarrages = LitFichier(d / "demarrages.txt");
    EXPECT_EQ(std::count(demarrages.begin(), demarrages.end(), '\n'), 10);
    etat.NbProcess = 0;
    fenetre.Barres.clear();
    Calcul(etat, fenetre);
    EXPECT_EQ(LitFichier(d / "demarrages.txt"), demarrages);
    EXPECT_TRUE(EstTexteDeFin(fenetre.Label)) << fenetre.Label;
    EXPECT_EQ(fenetre.Barres[0].Pas, 0);
    EXPECT_EQ(fenetre.Barres[1].Position, fenetre.Barres[0].Position); // the closing flush does not advance
}

TEST(TexteDeFin, MinutesEtSecondes) {
    EXPECT_EQ(Formate(rstermin, {62, 5}), "--- Terminé --- 62' 5\"");
    EXPECT_EQ(Formate(rstermin, {1, 5}), "--- Terminé ---  1' 5\"");
    EXPECT_EQ(Formate(rstermin, {100, 59}), "--- Terminé --- 100'59\"");
    // The form the other tests check, whatever time a run took.
    for (const auto& [minutes, secondes] : {std::pair{0, 0}, {0, 59}, {1, 5}, {62, 5}, {100, 59}})
        EXPECT_TRUE(EstTexteDeFin(Formate(rstermin, {minutes, secondes}))) << minutes << " " << secondes;
    for (const char* faux : {"--- Terminé ---  0'60\"", "--- Terminé --- 0' 0\"", "--- Terminé ---  0' 0",
                             "--- Terminé --- 01' 0\""})
        EXPECT_FALSE(EstTexteDeFin(faux)) << faux;
}

} // namespace

namespace {

// The extraction starts no extractor before its estimated memory is reserved: with a budget that holds
// one extractor, four workers run them one at a time.
TEST_F(CalculCoeur, BudgetMemoireDesExtracteurs) {
    const std::string marque = d / "en_cours";
    NomSift = d.Ecrit("extracteur_lent.sh",
                      "#!/bin/sh\n[ -e '" + marque + "' ] && echo chevauchement >> '" + (d / "journal.txt") +
                          "'\ntouch '" + marque +
                          "'\nsleep 0.05\nprintf '\\000\\000\\000\\000\\200\\000\\000\\000' > "
                          "\"${1%.pgm}.key\"\nrm '" +
                          marque + "'\n");
    ::chmod(NomSift.c_str(), 0755);
    etat.NbProcess = 4;
    etat.Reduc = 1;
    TBudgetMemoire budget(MemoireExtracteur(16, 12));
    ProcThreadPool().ParallelFor([&](int64_t i) { TraitePhotos(etat, fenetre, i, &budget); }, 0, 3);
    EXPECT_EQ(LitFichier(d / "journal.txt"), "");
    for (const auto& e : etat.ListePhotos)
        EXPECT_EQ(e.Photo->NbKeys, 0);
    EXPECT_TRUE(std::filesystem::exists(d / "p9.pgm.key"));
}

} // namespace

namespace {

// The extractor's need is checked before the photograph is decoded, and only when an extractor would
// start: one that cannot fit even alone is refused, naming the photograph, its reduced size, its need and
// what is available; one that fits the machine but not the run's budget goes ahead when nothing else is
// reserved. The camera file's size is what counts: a refused photograph is not even opened.
TEST_F(CalculCoeur, MemoireDeLExtracteurVerifieeAvantDecodage) {
    etat.NbProcess = 10; // worker 0 handles p0 alone
    etat.Reduc = 2;
    etat.Suffixe = "";
    TPhoto& p0 = *etat.ListePhotos[0].Photo;
    p0.Largeur = 4000;
    p0.Hauteur = 3000;
    const uint64_t besoin = MemoireExtracteur(2000, 1500);
    ASSERT_EQ(besoin, 750000000u);
    TBudgetMemoire etroit(uint64_t{700} << 20, uint64_t{700} << 20);
    try {
        TraitePhotos(etat, fenetre, 0, &etroit);
        ADD_FAILURE() << "extraction lancée";
    } catch (const EFormat& e) {
        EXPECT_EQ(std::string(e.what()),
                  "La photo p0.pgm.src (image réduite de 2000 x 1500 pixels) ne tient pas en mémoire pour "
                  "l'extraction de ses points d'intérêt : il lui faut 716 Mo, et 700 Mo seulement sont "
                  "disponibles. Un sous-échantillonnage d'au moins 3 convient.");
    }
    EXPECT_FALSE(std::filesystem::exists(d / "p0.pgm.pgm"));
    EXPECT_FALSE(std::filesystem::exists(d / "demarrages.txt"));
    EXPECT_EQ(etroit.Maximum(), 0u);

    // The factor named fits every photograph of the run, and the one that needs it is named.
    TPhoto& p1 = *etat.ListePhotos[1].Photo;
    p1.Largeur = 8000;
    p1.Hauteur = 6000;
    try {
        TBudgetMemoire etroit1(uint64_t{700} << 20, uint64_t{700} << 20);
        TraitePhotos(etat, fenetre, 0, &etroit1);
        ADD_FAILURE() << "extraction lancée";
    } catch (const EFormat& e) {
        EXPECT_EQ(std::string(e.what()).substr(std::string(e.what()).find(" Mo seulement")),
                  " Mo seulement sont disponibles. Un sous-échantillonnage d'au moins 5 convient. La photo "
                  "p1.pgm.src en a besoin.");
    }
    p1.Largeur = 16;
    p1.Hauteur = 12;

    // A valid keypoint file for that reduced size: no extractor, so no refusal.
    const std::string cles = Int32(1) + Int32(128) + std::string(144, '\x01') + Int32(2000) + Int32(1500);
    d.Ecrit("p0.pgm.key", cles);
    TBudgetMemoire etroit2(uint64_t{700} << 20, uint64_t{700} << 20); // the refusal interrupted the first
    TraitePhotos(etat, fenetre, 0, &etroit2);
    EXPECT_EQ(p0.NbKeys, 1);
    EXPECT_EQ(LitFichier(d / "p0.pgm.key"), cles);
    EXPECT_FALSE(std::filesystem::exists(d / "demarrages.txt"));

    // Above the budget's total but within its bound: it runs, alone. Its reduced image is there already,
    // so that only the extractor reserves.
    p0.Largeur = 16;
    p0.Hauteur = 12;
    etat.Reduc = 1;
    d.Ecrit("p0.pgm.pgm", "P5\n16 12\n255\n" + std::string(16 * 12, '\x40'));
    TBudgetMemoire juste(MemoireExtracteur(16, 12) - 1, MemoireExtracteur(16, 12));
    TraitePhotos(etat, fenetre, 0, &juste);
    EXPECT_EQ(LitFichier(d / "demarrages.txt"), d / "p0.pgm.pgm" + "\n");
    EXPECT_EQ(juste.Maximum(), MemoireExtracteur(16, 12));
}

// Once an extractor has failed, no other starts: workers waiting for their reservation give up, and the
// run's error is that failure's. The budget holds one extractor, so they run one at a time and the
// failing one must be the last started.
TEST_F(CalculCoeurConcurrent, UnEchecArreteLesAutresTravailleurs) {
    NomSift = d.Ecrit("extracteur_tue.sh", "#!/bin/sh\necho \"$1\" >> '" + (d / "demarrages.txt") +
                                               "'\ncase \"$1\" in *p2.pgm.pgm) kill -9 $$;; esac\n"
                                               "printf '\\000\\000\\000\\000\\200\\000\\000\\000' > "
                                               "\"${1%.pgm}.key\"\n");
    ::chmod(NomSift.c_str(), 0755);
    etat.NbProcess = 4;
    etat.Reduc = 1;
    TBudgetMemoire budget(MemoireExtracteur(16, 12));
    try {
        ProcThreadPool().ParallelFor([&](int64_t i) { TraitePhotos(etat, fenetre, i, &budget); }, 0, 3);
        ADD_FAILURE() << "échec non signalé";
    } catch (const ESysteme& e) {
        EXPECT_EQ(e.Code, -9);
        EXPECT_NE(std::string(e.what()).find("pour la photo p2.pgm.src : arrêté par le signal SIGKILL (9)"),
                  std::string::npos)
            << e.what();
    }
    const std::string demarrages = LitFichier(d / "demarrages.txt");
    ASSERT_GE(demarrages.size(), (d / "p2.pgm.pgm").size() + 1);
    EXPECT_EQ(demarrages.substr(demarrages.size() - (d / "p2.pgm.pgm").size() - 1), d / "p2.pgm.pgm" + "\n")
        << demarrages;
    EXPECT_EQ(budget.EnCours(), 0u);
}

} // namespace
