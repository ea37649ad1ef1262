#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "DossierTemporaire.h"
#include "TForm1.h"

namespace {

struct Ouverture : testing::Test {
    void SetUp() override {
        repertoire = std::filesystem::current_path();
        f = std::make_unique<TForm1>();
        f->BoiteMessage = [this](const QString& t) { messages.push_back(t.toStdString()); };
        f->ChoixFichier = [this] {
            ++choix;
            return QString::fromStdString(projet);
        };
        f->show();
        d.Ecrit("camera.txt", "cam\n\n\n4000 3000\n");
        d.Ecrit("points.txt", "12 a\n1001 b\n");
    }
    void TearDown() override {
        f.reset();
        std::filesystem::current_path(repertoire);
    }
    void Ouvre(const std::string& nom) {
        projet = d / nom;
        QTest::mouseClick(f->BBOuvreCvn, Qt::LeftButton);
    }
    std::filesystem::path repertoire;
    TDossierTemporaire d;
    std::unique_ptr<TForm1> f;
    std::vector<std::string> messages;
    std::string projet;
    int choix = 0;
};

TEST_F(Ouverture, ProjetCompletActiveLesParametres) {
    d.Ecrit("bloc.cvn", "points.txt\r\nIMG_1.JPG 12\r\n3\r\ncamera.txt\r\n2\r\n1\r\n 5 1 1 10 10\r\n"
                        "\"photo 2.tif\"\r\n\r\ncamera.txt\r\n0\r\n0\r\n");
    Ouvre("bloc.cvn");
    EXPECT_TRUE(messages.empty());
    EXPECT_TRUE(f->GBParam->isEnabled());
    EXPECT_TRUE(f->BBTabLass->isEnabled());
    EXPECT_TRUE(f->BBLiaison->isEnabled());
    EXPECT_FALSE(f->BBValideParam->isEnabled()); // until a mode is chosen
    EXPECT_EQ(f->LIENumInit->Text(), "10000");
    const TEtat& e = f->Etat();
    ASSERT_EQ(e.NbPhotos, 2);
    EXPECT_EQ(e.ListePhotos[0].Texte, "IMG_1");
    EXPECT_EQ(e.ListePhotos[0].Photo->Largeur, 3000); // rotation 2 swaps
    EXPECT_EQ(e.ListePhotos[1].Texte, "photo 2");
    EXPECT_EQ(e.ListePhotos[1].Photo->Largeur, 4000);
    EXPECT_TRUE(std::filesystem::exists(d / "bloc-match.txt"));
    EXPECT_EQ(std::filesystem::current_path(), d.Chemin);
}

TEST_F(Ouverture, AnnulerNeChangeRien) {
    projet = "";
    QTest::mouseClick(f->BBOuvreCvn, Qt::LeftButton);
    EXPECT_EQ(choix, 1);
    EXPECT_FALSE(f->GBParam->isEnabled());
    EXPECT_EQ(std::filesystem::current_path(), repertoire);
}

TEST_F(Ouverture, CameraManquanteFermeLaFenetre) {
    d.Ecrit("bloc.cvn", "points.txt\nIMG_1.JPG\n0\nabsente.txt\n0\n0\n");
    Ouvre("bloc.cvn");
    EXPECT_EQ(messages, std::vector<std::string>{"Fichier introuvable absente.txt"});
    EXPECT_FALSE(f->isVisible());
}

TEST_F(Ouverture, EchecLaFenetreResteUtilisable) {
    d.Ecrit("bon.cvn", "points.txt\nIMG_1.JPG\n0\ncamera.txt\n0\n0\n");
    d.Ecrit("mauvais.cvn", "points.txt\nIMG_1.JPG\n0\ncamera.txt\nR2\n0\n");
    Ouvre("bon.cvn");
    ASSERT_TRUE(f->Etat().ProjetCoherent);
    Ouvre("mauvais.cvn");
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("mauvais.cvn"), std::string::npos);
    EXPECT_TRUE(f->isVisible());
    EXPECT_FALSE(f->Etat().ProjetCoherent); // no run may start on this state
    Ouvre("bon.cvn");
    EXPECT_TRUE(f->Etat().ProjetCoherent);
    EXPECT_EQ(f->Etat().NbPhotos, 1);
}

// The window's own open dialog, answered as a user would: a name typed that does not exist reaches the
// opening, whose error names it. The dialog itself refuses nothing (a box of its own is recorded and
// closed, so that the test fails instead of waiting for a person).
TEST_F(Ouverture, NomTapeInexistantJusquALOuverture) {
    f->ChoixFichier = nullptr;
    f->ODCvn->setOption(QFileDialog::DontUseNativeDialog);
    const std::string absent = d / "absent.cvn";
    bool tape = false;
    QStringList boitesDuDialogue;
    QTimer utilisateur;
    QObject::connect(&utilisateur, &QTimer::timeout, f.get(), [&] {
        if (auto* boite = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            boitesDuDialogue << boite->text();
            boite->done(QMessageBox::Ok);
            f->ODCvn->reject();
        } else if (!tape && f->ODCvn->isVisible()) {
            tape = true;
            // Typed in a callback of its own: this one must go on watching while the dialog answers.
            QTimer::singleShot(0, f.get(), [&] {
                auto* nom = f->ODCvn->findChild<QLineEdit*>("fileNameEdit");
                ASSERT_NE(nom, nullptr);
                QTest::keyClicks(nom, QString::fromStdString(absent));
                QTest::keyClick(nom, Qt::Key_Return);
            });
        }
    });
    utilisateur.start(0);
    QTest::mouseClick(f->BBOuvreCvn, Qt::LeftButton);
    utilisateur.stop();
    EXPECT_TRUE(tape);
    EXPECT_TRUE(boitesDuDialogue.isEmpty()) << boitesDuDialogue.join(" | ").toStdString();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find(absent), std::string::npos) << messages[0];
    EXPECT_FALSE(f->GBParam->isEnabled());
    EXPECT_TRUE(f->isVisible());
}

// While a project is read, the events it processes cannot start another opening, a run or a mode
// change, and a close asked meanwhile is carried out once the opening has ended.
TEST_F(Ouverture, PendantLaLectureRienDAutreNePrendEffet) {
    std::string contenu = "points.txt\n";
    for (int i = 0; i < 20; ++i)
        contenu += "IMG_" + std::to_string(i) + ".JPG\n0\ncamera.txt\n0\n0\n";
    d.Ecrit("bloc.cvn", contenu);
    f->GBParam->setEnabled(true);
    f->BBTabLass->setEnabled(true);
    f->BBLiaison->setEnabled(true);
    QTest::mouseClick(f->BBLiaison, Qt::LeftButton);
    bool fait = false;
    QTimer::singleShot(0, f.get(), [&] {
        fait = true;
        QTest::mouseClick(f->BBOuvreCvn, Qt::LeftButton);
        QTest::mouseClick(f->BBTabLass, Qt::LeftButton);
        QTest::mouseClick(f->BBValideParam, Qt::LeftButton);
        f->close();
        EXPECT_TRUE(f->isVisible());
    });
    Ouvre("bloc.cvn");
    EXPECT_TRUE(fait);
    EXPECT_EQ(choix, 1);
    EXPECT_EQ(f->Etat().Mode, ModeLiaison);
    EXPECT_EQ(f->Etat().NbPhotos, 20);
    EXPECT_FALSE(f->isVisible()); // the close asked during the opening
    EXPECT_TRUE(messages.empty());
}

} // namespace
