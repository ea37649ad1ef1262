/*
 * Checks the main window before any project is opened: its title, labels, default edit values,
 * which edits are shown, which buttons are enabled, and how the window goes away by Quitter, by
 * close, or not at all through help. The fixture shows the window and processes pending events so
 * that visibility is settled before the checks. Messages are captured in a vector, so any box
 * shows up as an entry instead of blocking the test.
 */
#include <QApplication>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

#include "PoolThreads.h"
#include "TForm1.h"

namespace {

struct Fenetre : testing::Test {
    void SetUp() override {
        f = std::make_unique<TForm1>();
        f->BoiteMessage = [this](const QString& t) { messages.push_back(t); };
        f->show();
        // Lets the show complete before the tests query visibility.
        QApplication::processEvents();
    }
    std::unique_ptr<TForm1> f;
    std::vector<QString> messages;
};

// Visible as the user sees it: shown itself and inside a shown parent.
bool Montre(QWidget* w) {
    // Only the widget and its ancestors below the top-level window count, so a widget hidden by
    // the mode logic reads false even while the window is on screen.
    return w->isVisibleTo(w->window());
}

TEST_F(Fenetre, EtatAuDemarrage) {
    EXPECT_EQ(f->windowTitle(), QString::fromUtf8("Appariement de points d'intérêt"));
    EXPECT_EQ(f->Label1->text(), "---");
    EXPECT_TRUE(f->Memo1->toPlainText().isEmpty());
    EXPECT_EQ(f->GBParam->title(), QString::fromUtf8("Paramètres"));
    EXPECT_FALSE(f->GBParam->isEnabled());
    EXPECT_FALSE(f->BBValideParam->isEnabled());
    EXPECT_FALSE(f->BBTabLass->isEnabled());
    EXPECT_FALSE(f->BBLiaison->isEnabled());
    EXPECT_TRUE(f->BBOuvreCvn->isEnabled());
    EXPECT_TRUE(f->BBQuitter->isEnabled());
    EXPECT_TRUE(f->BBHelp->isEnabled());

    // One row per integer edit: label, text, value and whether it shows before any mode is chosen.
    struct Edit {
        TLabeledIntEdit* e;
        const char* libelle;
        const char* texte;
        int32_t valeur;
        bool montre;
    };
    // Of the four edits, only the minimum count starts hidden.
    const Edit edits[] = {
        {f->LIENumInit, "Numéro initial", "0", 0, true},
        {f->LIENSift, "Nb maxi de points Sift", "0", 0, true},
        {f->LIEReduc, "Sous-échantillonnage", "2", 2, true},
        {f->LIEMinPt, "Nombre minimum", "10", 10, false},
    };
    for (const auto& e : edits) {
        EXPECT_EQ(e.e->EditLabel->text(), QString::fromUtf8(e.libelle));
        EXPECT_EQ(e.e->Text(), e.texte) << e.libelle;
        EXPECT_EQ(e.e->Valeur(), e.valeur) << e.libelle;
        EXPECT_EQ(Montre(e.e), e.montre) << e.libelle;
        EXPECT_EQ(e.e->F1, 0);
    }
    EXPECT_EQ(f->LFETolE->EditLabel->text(), QString::fromUtf8("Tolérance d'échelle (%)"));
    EXPECT_EQ(f->LFETolO->EditLabel->text(), QString::fromUtf8("Tolérance d'orientation (gr)"));
    // Both tolerance edits start hidden at 0.
    for (TLabeledFloatEdit* t : {f->LFETolE, f->LFETolO}) {
        EXPECT_FALSE(Montre(t));
        EXPECT_EQ(t->Text(), "0");
        EXPECT_EQ(t->Valeur(), 0);
        EXPECT_EQ(t->F2, 0);
    }
    EXPECT_EQ(f->CBTA->text(), "Lire le tableau d'assemblage");
    EXPECT_FALSE(Montre(f->CBTA));
    EXPECT_FALSE(f->CBTA->isChecked());
    EXPECT_EQ(f->BBValideParam->text(), "Calcul");
    EXPECT_EQ(f->BBOuvreCvn->text(), "Fichier .cvn");
    EXPECT_EQ(f->BBTabLass->text(), "Tableau d'assemblage");
    EXPECT_EQ(f->BBLiaison->text(), "Points de liaison");
    EXPECT_EQ(f->BBQuitter->text(), "Quitter");
    EXPECT_TRUE(f->ODCvn->nameFilters().join(";").contains("*.cvn"));
    EXPECT_TRUE(f->ODCvn->nameFilters().join(";").startsWith("Corvane"));

    // The worker count starts at the pool's maximum, the number of processors we may run on.
    EXPECT_EQ(f->Etat().NbProcess, ProcThreadPool().MaxThreadCount());
    // The pool's maximum is the number of processors reported by NombreProcesseurs.
    EXPECT_EQ(ProcThreadPool().MaxThreadCount(), NombreProcesseurs());
    EXPECT_TRUE(f->Etat().ListePhotos.empty());
}

TEST_F(Fenetre, FermetureSansProjetEtQuitter) {
    QSignalSpy fermee(f.get(), &QObject::destroyed);
    // Turned off so that processing events after Quitter cannot delete a window that the fixture's
    // unique_ptr still owns and will delete itself.
    f->setAttribute(Qt::WA_DeleteOnClose, false);
    QTest::mouseClick(f->BBQuitter, Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_FALSE(f->isVisible());
    EXPECT_TRUE(messages.empty());
    // Without a project no report file is open.
    EXPECT_FALSE(f->Etat().FSortie.Ouvert());
}

TEST_F(Fenetre, FermetureParLaBarreDeTitre) {
    // close returning true means the close was accepted with no project loaded.
    EXPECT_TRUE(f->close());
    EXPECT_FALSE(f->isVisible());
    EXPECT_TRUE(messages.empty());
}

TEST_F(Fenetre, AideSansEffet) {
    QTest::mouseClick(f->BBHelp, Qt::LeftButton);
    // The help entry point answers false and, like the button above, shows no box.
    EXPECT_FALSE(f->FormHelp(2, 0));
    EXPECT_TRUE(messages.empty());
    EXPECT_TRUE(f->isVisible());
}

} // namespace
