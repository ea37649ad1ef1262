/*
 * Exercises the switch between assembly-table and tie-point modes and the input rules of the
 * parameter edits, without opening a project: SetUp enables the parameter group and both mode
 * buttons by hand, as a complete opening would. Each mode button shows its own subset of edits and
 * loads its own default factor, while hidden edits keep what they hold. ClicDroit sends a mouse
 * context-menu event straight to the Calcul button, which asks for the worker count through the
 * replaceable SaisieTexte callback.
 */
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

#include "TForm1.h"

namespace {

struct Modes : testing::Test {
    void SetUp() override {
        f = std::make_unique<TForm1>();
        f->BoiteMessage = [this](const QString& t) { messages.push_back(t); };
        f->show();
        // As after a complete opening.
        f->GBParam->setEnabled(true);
        f->BBTabLass->setEnabled(true);
        f->BBLiaison->setEnabled(true);
        QApplication::processEvents();
    }
    void ClicDroit() {
        const QPoint centre = f->BBValideParam->rect().center();
        // Built at the button's centre, with the global position from mapToGlobal; sendEvent
        // delivers it synchronously, so its effect is visible when ClicDroit returns.
        QContextMenuEvent e(QContextMenuEvent::Mouse, centre, f->BBValideParam->mapToGlobal(centre));
        QApplication::sendEvent(f->BBValideParam, &e);
    }
    std::unique_ptr<TForm1> f;
    std::vector<QString> messages;
};

bool Montre(QWidget* w) {
    return w->isVisibleTo(w->window());
}

TEST_F(Modes, TableauPuisLiaisonProposentLeursParametres) {
    // Set before the switch to show that the assembly-table mode hides this edit without clearing
    // it.
    f->LIENSift->SetValeur(1234);
    QTest::mouseClick(f->BBTabLass, Qt::LeftButton);
    EXPECT_EQ(f->Etat().Mode, ModeTableau);
    EXPECT_TRUE(f->BBValideParam->isEnabled());
    EXPECT_TRUE(Montre(f->CBTA));
    EXPECT_TRUE(Montre(f->LIEReduc));
    // The assembly-table default factor is 8; the tie-point mode below loads 2 even after 5 was
    // typed.
    EXPECT_EQ(f->LIEReduc->Text(), "8");
    EXPECT_FALSE(Montre(f->LIENSift));
    EXPECT_EQ(f->LIENSift->Valeur(), 1234); // hidden, kept
    EXPECT_TRUE(Montre(f->LIEMinPt));
    EXPECT_EQ(f->LIEMinPt->Valeur(), 10);
    EXPECT_FALSE(Montre(f->LIENumInit));

    f->LIEReduc->SetText("5");
    QTest::mouseClick(f->BBLiaison, Qt::LeftButton);
    EXPECT_EQ(f->Etat().Mode, ModeLiaison);
    EXPECT_FALSE(Montre(f->CBTA));
    EXPECT_EQ(f->LIEReduc->Text(), "2");
    EXPECT_TRUE(Montre(f->LIENSift));
    // The tie-point mode loads its own default of 10000 over the 1234 kept while hidden.
    EXPECT_EQ(f->LIENSift->Text(), "10000");
    EXPECT_FALSE(Montre(f->LIEMinPt));
    EXPECT_TRUE(Montre(f->LIENumInit));
    EXPECT_FALSE(Montre(f->LFETolE));
    EXPECT_FALSE(Montre(f->LFETolO));
}

TEST_F(Modes, NombreMinimumEtSousEchantillonnageAuMoinsUn) {
    QTest::mouseClick(f->BBTabLass, Qt::LeftButton);
    // Zero, negative and non-numeric text all become 1 at once; empty text does too, and 25 is
    // kept.
    for (const char* texte : {"0", "-3", "abc"}) {
        f->LIEMinPt->SetText(texte);
        EXPECT_EQ(f->LIEMinPt->Text(), "1") << texte;
    }
    f->LIEMinPt->SetText("");
    EXPECT_EQ(f->LIEMinPt->Text(), "1");
    f->LIEMinPt->SetText("25");
    EXPECT_EQ(f->LIEMinPt->Text(), "25");

    // Typing 0 into the factor leaves it until the user clicks into the box with the left button: a right
    // press (the context menu) or a middle one (pasting, here an empty selection) is no such click.
    f->LIEReduc->SetText("0");
    EXPECT_EQ(f->LIEReduc->Text(), "0");
    // Emptied so that the middle click pastes nothing and cannot change the text by itself.
    QGuiApplication::clipboard()->clear(QClipboard::Selection);
    for (const Qt::MouseButton bouton : {Qt::RightButton, Qt::MiddleButton}) {
        QTest::mouseClick(f->LIEReduc->Edit, bouton);
        EXPECT_EQ(f->LIEReduc->Text(), "0") << bouton;
    }
    // The first left click raises 0 to 1; a second one leaves 1 alone.
    QTest::mouseClick(f->LIEReduc->Edit, Qt::LeftButton);
    EXPECT_EQ(f->LIEReduc->Text(), "1");
    QTest::mouseClick(f->LIEReduc->Edit, Qt::LeftButton);
    EXPECT_EQ(f->LIEReduc->Text(), "1");
    EXPECT_TRUE(messages.empty());
}

TEST_F(Modes, ClicDroitSurCalculFixeLeNombreDeProcess) {
    QTest::mouseClick(f->BBLiaison, Qt::LeftButton);
    const int32_t initial = f->Etat().NbProcess;
    QString propose;
    // The callback receives the current count as proposed text, writes the answer into it, and
    // returns true for OK.
    f->SaisieTexte = [&](QString& t) {
        propose = t;
        t = "3";
        return true;
    };
    ClicDroit();
    EXPECT_EQ(propose, QString::number(initial));
    EXPECT_EQ(f->Etat().NbProcess, 3);

    // Cancelled: nothing changes.
    f->SaisieTexte = [&](QString& t) {
        t = "7";
        return false;
    };
    ClicDroit();
    EXPECT_EQ(f->Etat().NbProcess, 3);

    // Not an integer: the conversion error box, the count unchanged.
    f->SaisieTexte = [&](QString& t) {
        t = "deux";
        return true;
    };
    // A non-integer answer produces exactly one box that quotes the text typed.
    ClicDroit();
    EXPECT_EQ(f->Etat().NbProcess, 3);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].contains("deux"));

    // 0 and negative counts are accepted.
    f->SaisieTexte = [&](QString& t) {
        t = "-2";
        return true;
    };
    ClicDroit();
    // No lower bound is applied: -2 is stored as typed.
    EXPECT_EQ(f->Etat().NbProcess, -2);
}

} // namespace
