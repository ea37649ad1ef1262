/*
 * Drives the main window through complete runs on a four-photograph scene that the genere_scene
 * program writes into a temporary folder. The fixture opens the project and enters tie-point mode;
 * each test then clicks Calcul and checks the status label, the log, the cursor, the progress bar
 * and the report file named after the project. Message boxes land in a vector and the file chooser
 * is a lambda, so no test waits for a person. Opening a project changes the current directory, so
 * TearDown destroys the window first and then restores the directory saved in SetUp.
 */
#include <QApplication>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "DossierTemporaire.h"
#include "MatchPhoto.h"
#include "PoolThreads.h"
#include "Processus.h"
#include "TForm1.h"
#include "TexteDeFin.h"

namespace {

// A small generated project of four overlapping photographs, opened in a fresh window, tie-point mode.
struct Calcul : testing::Test {
    // The order matters: NomSift is set and the scene exists before the window opens it. A fatal
    // assertion here returns from SetUp, and gtest then skips the test body.
    void SetUp() override {
        repertoire = std::filesystem::current_path();
        NomSift = LIGAPT_BIN_DIR "/Siftpp_kwz.LINUX";
        // The scene has four views of 480 by 360 (vue_01 and onwards); the generator must exit
        // with status 0.
        ASSERT_EQ(
            ExecuteEtAttend(LIGAPT_BIN_DIR "/genere_scene", {"--sortie", d.Chemin.string(), "--nombre", "4",
                                                             "--largeur", "480", "--hauteur", "360"}),
            0);

        f = std::make_unique<TForm1>();
        // Every box the window would show is recorded here, so an empty vector means no error was
        // reported.
        f->BoiteMessage = [this](const QString& t) { messages.push_back(t.toStdString()); };
        // The chooser always answers scene.cvn, so each later click on BBOuvreCvn reopens the same
        // project.
        f->ChoixFichier = [this] { return QString::fromStdString(d / "scene.cvn"); };
        f->show();
        QTest::mouseClick(f->BBOuvreCvn, Qt::LeftButton);
        // The tie-point button is enabled only after a complete opening, so this assertion proves
        // the opening worked before the mode is chosen.
        ASSERT_TRUE(f->BBLiaison->isEnabled());
        QTest::mouseClick(f->BBLiaison, Qt::LeftButton);
    }
    void TearDown() override {
        // The window goes before the directory is restored, while the project folder is still
        // current.
        f.reset();
        std::filesystem::current_path(repertoire);
    }
    // Read anew at each call, so it shows the report as it stands at that moment.
    std::string Rapport() const { return LitFichier(d / "scene-match.txt"); }
    std::filesystem::path repertoire;
    // Declared before f, so the folder outlives the window whenever members are destroyed in
    // reverse order.
    TDossierTemporaire d;
    std::unique_ptr<TForm1> f;
    std::vector<std::string> messages;
};

TEST_F(Calcul, UnRunVaJusquAuBout) {
    QTest::mouseClick(f->BBValideParam, Qt::LeftButton);
    // The streamed text is evaluated only when the expectation fails, that is when the vector is
    // not empty, so front() is never called on an empty vector.
    EXPECT_TRUE(messages.empty()) << messages.front();
    const QString fin = f->Label1->text();
    EXPECT_TRUE(EstTexteDeFin(fin.toStdString())) << fin.toStdString();
    // The last line of the log must be the same final text as the label.
    EXPECT_EQ(f->Memo1->toPlainText().split('\n').last(), fin);
    // No busy cursor may be left over once the run returns.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(f->ProgressBar1->value(), 0);
    EXPECT_TRUE(f->CBTA->isChecked());
    EXPECT_EQ(f->Etat().NbProcess, ProcThreadPool().MaxThreadCount());
    // The report is on disk while the window is still open.
    const std::string rapport = Rapport();
    // The report opens with the title, and the first step heading follows it directly.
    EXPECT_NE(rapport.find("\n--- Appariement ---\n--- Calcul des points d'intérêt ---"), std::string::npos);
    EXPECT_NE(rapport.find("\nSorties "), std::string::npos);
    EXPECT_TRUE(std::filesystem::exists(d / "scene-match.cvn"));
}

TEST_F(Calcul, UnePhotoIllisibleArreteLeRunProprement) {
    // Removing one photograph makes the key-point step fail partway through the run.
    std::filesystem::remove(d / "vue_03.ppm");
    QTest::mouseClick(f->BBValideParam, Qt::LeftButton);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("vue_03.ppm"), std::string::npos) << messages[0];
    // The label stays on the heading of the step where the run stopped.
    EXPECT_EQ(f->Label1->text(), QString::fromUtf8("--- Calcul des points d'intérêt ---"));
    EXPECT_FALSE(f->Memo1->toPlainText().contains(QString::fromUtf8("Terminé")));
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    // Of that run the report holds only its title.
    EXPECT_EQ(Rapport(), "\n--- Appariement ---\n");
    // The window stays usable: the photograph back, the next run ends.
    std::filesystem::copy_file(d / "vue_02.ppm", d / "vue_03.ppm");
    // Cleared so that the check below sees only the second run's boxes.
    messages.clear();
    QTest::mouseClick(f->BBValideParam, Qt::LeftButton);
    EXPECT_TRUE(messages.empty());
    EXPECT_TRUE(EstTexteDeFin(f->Label1->text().toStdString())) << f->Label1->text().toStdString();
}

// While a run is under way nothing else takes effect; a close asked meanwhile comes when it ends.
TEST_F(Calcul, PendantUnRunRienDAutreNePrendEffet) {
    // Counts calls to the chooser; it must stay 0, since an opening asked during a run is ignored.
    int choix = 0;
    f->ChoixFichier = [&] {
        ++choix;
        return QString();
    };
    bool fait = false;
    // A zero-delay timer fires from the events that the run processes, so this lambda runs while
    // the click below has not yet returned; fait proves that it ran.
    QTimer::singleShot(0, f.get(), [&] {
        fait = true;
        QTest::mouseClick(f->BBValideParam, Qt::LeftButton);
        QTest::mouseClick(f->BBOuvreCvn, Qt::LeftButton);
        QTest::mouseClick(f->BBTabLass, Qt::LeftButton);
        // If the popup were honoured, the worker count would become 1; the count checked after the
        // run shows it was not.
        f->SaisieTexte = [](QString& t) {
            t = "1";
            return true;
        };
        f->BBValideParamContextPopup();
        f->close();
        // The close is only recorded: the window is still shown inside the run and hidden once the
        // click returns.
        EXPECT_TRUE(f->isVisible());
    });
    // Taken before the run, to compare with the count after it.
    const int32_t nbProcess = f->Etat().NbProcess;
    QTest::mouseClick(f->BBValideParam, Qt::LeftButton);
    EXPECT_TRUE(fait);
    EXPECT_EQ(choix, 0);
    EXPECT_EQ(f->Etat().Mode, ModeLiaison);
    EXPECT_EQ(f->Etat().NbProcess, nbProcess);
    EXPECT_TRUE(messages.empty());
    EXPECT_FALSE(f->isVisible());
    // One run only in the report.
    const std::string rapport = LitFichier(d / "scene-match.txt");
    // Equal first and last positions mean "Sorties" appears at most once.
    EXPECT_EQ(rapport.find("Sorties"), rapport.rfind("Sorties"));
}

TEST_F(Calcul, RefusAvantDeCommencer) {
    // A factor of 0 is refused before anything is written: the report stays empty, without even
    // its title.
    f->LIEReduc->SetText("0");
    QTest::mouseClick(f->BBValideParam, Qt::LeftButton);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("Sous-échantillonnage"), std::string::npos);
    EXPECT_EQ(Rapport(), "");

    // Two photographs with one base name would share their derived files.
    f->LIEReduc->SetText("2");
    // Photograph index 2 gets the base name vue_01 in another folder, so two photographs would map
    // to the same reduced image vue_01.ppm.
    f->Etat().ListePhotos[2].Photo->Nom = "autre/vue_01.tif";
    messages.clear();
    QTest::mouseClick(f->BBValideParam, Qt::LeftButton);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("vue_01.ppm"), std::string::npos);
    EXPECT_NE(messages[0].find("autre/vue_01.tif"), std::string::npos);
    EXPECT_EQ(Rapport(), "");
}

} // namespace

namespace {

// After an assembly-table run the suffix stays: a project opened next names its report with "-TA".
// Closing the window leaves every run's lines in the report.
TEST_F(Calcul, ApresUnTableauLeRapportPorteLeSuffixe) {
    QTest::mouseClick(f->BBTabLass, Qt::LeftButton);
    // Two assembly-table runs in the first opening; the count below expects both of them in
    // scene-match.txt.
    QTest::mouseClick(f->BBValideParam, Qt::LeftButton);
    QTest::mouseClick(f->BBValideParam, Qt::LeftButton);
    ASSERT_TRUE(messages.empty());
    EXPECT_TRUE(std::filesystem::exists(d / "scene.tas"));
    EXPECT_TRUE(std::filesystem::exists(d / "scene-TA-match.cvn"));
    // Reopening the same project now gives its report the -TA suffix left by the assembly-table
    // run.
    QTest::mouseClick(f->BBOuvreCvn, Qt::LeftButton);
    EXPECT_TRUE(std::filesystem::exists(d / "scene-TA-match.txt"));
    QTest::mouseClick(f->BBLiaison, Qt::LeftButton);
    QTest::mouseClick(f->BBValideParam, Qt::LeftButton);
    // Closing with a second report open must still leave the first report with its two complete
    // runs.
    f->close();
    const std::string premier = LitFichier(d / "scene-match.txt");
    size_t sorties = 0;
    // Each search restarts one character after the last match, so every occurrence is counted
    // once.
    for (size_t p = premier.find("\nSorties "); p != std::string::npos; p = premier.find("\nSorties ", p + 1))
        ++sorties;
    EXPECT_EQ(sorties, 2u); // both runs of the first opening, complete
    const std::string second = LitFichier(d / "scene-TA-match.txt");
    // An rfind from position 0 succeeds only at 0, which makes this a starts-with test.
    EXPECT_EQ(second.rfind("\n--- Appariement ---\n", 0), 0u);
    EXPECT_NE(second.find("\nSorties "), std::string::npos);
}

} // namespace

namespace {

// Photographs in PGM beside the project would be their own reduced images in a tie-point run: the run is
// refused before anything is written, and the assembly-table run (its images carry "-TA") goes.
TEST(CalculPgm, LesPhotosPgmNeSontPasEcrasees) {
    // Without a fixture, the test saves the current directory itself, because opening the project
    // changes it.
    const std::filesystem::path repertoire = std::filesystem::current_path();
    NomSift = LIGAPT_BIN_DIR "/Siftpp_kwz.LINUX";
    TDossierTemporaire d;
    ASSERT_EQ(ExecuteEtAttend(LIGAPT_BIN_DIR "/genere_scene",
                              {"--sortie", d.Chemin.string(), "--nombre", "4", "--largeur", "480",
                               "--hauteur", "360", "--format", "pgm"}),
              0);
    const std::string photo = LitFichier(d / "vue_01.pgm");
    // The generated photograph must be a binary PGM of the expected size, the same format as the
    // reduced images.
    ASSERT_EQ(photo.rfind("P5\n480 360\n", 0), 0u);

    std::vector<std::string> messages;
    {
        // The window lives in an inner scope, so it is destroyed before the directory is restored
        // below.
        TForm1 f;
        f.BoiteMessage = [&](const QString& t) { messages.push_back(t.toStdString()); };
        f.ChoixFichier = [&] { return QString::fromStdString(d / "scene.cvn"); };
        f.show();
        QTest::mouseClick(f.BBOuvreCvn, Qt::LeftButton);
        QTest::mouseClick(f.BBLiaison, Qt::LeftButton);
        QTest::mouseClick(f.BBValideParam, Qt::LeftButton);
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0],
                  "Calcul refusé : le fichier vue_01.pgm (image réduite de la photo vue_01.pgm) est "
                  "aussi la photo vue_01.pgm, que le calcul écraserait.");
        // The refused run leaves the photograph byte for byte, writes no key file and leaves the
        // report empty.
        EXPECT_EQ(LitFichier(d / "vue_01.pgm"), photo);
        EXPECT_FALSE(std::filesystem::exists(d / "vue_01.key"));
        EXPECT_EQ(LitFichier(d / "scene-match.txt"), "");

        messages.clear();
        QTest::mouseClick(f.BBTabLass, Qt::LeftButton);
        QTest::mouseClick(f.BBValideParam, Qt::LeftButton);
        EXPECT_TRUE(messages.empty()) << messages.front();
        EXPECT_TRUE(EstTexteDeFin(f.Label1->text().toStdString())) << f.Label1->text().toStdString();
        // The assembly-table reduced image carries -TA, so it sits beside the photograph instead
        // of over it.
        EXPECT_TRUE(std::filesystem::exists(d / "vue_01-TA.pgm"));
        EXPECT_TRUE(std::filesystem::exists(d / "scene.tas"));
        EXPECT_EQ(LitFichier(d / "vue_01.pgm"), photo);
    }
    std::filesystem::current_path(repertoire);
}

} // namespace
