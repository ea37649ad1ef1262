#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include "VosqComposant.h"

TEST(LabeledIntEdit, EcritureEtLecture) {
    TLabeledIntEdit edit("Numéro initial");
    edit.F1 = 5;
    edit.SetValeur(42);
    EXPECT_EQ(edit.Text(), "   42");
    EXPECT_EQ(edit.FValeur, 42);

    // F1 alone changes no text; the next write uses it.
    edit.F1 = 0;
    EXPECT_EQ(edit.Text(), "   42");
    EXPECT_EQ(edit.Valeur(), 42);
    EXPECT_EQ(edit.Text(), "   42");
    edit.SetValeur(-7);
    EXPECT_EQ(edit.Text(), "-7");

    // A read takes what the user typed and leaves the text as typed, even when it is not a number.
    edit.SetText("$10");
    EXPECT_EQ(edit.Valeur(), 16);
    EXPECT_EQ(edit.FValeur, 16);
    edit.SetText("12 ");
    EXPECT_EQ(edit.Valeur(), 0);
    EXPECT_EQ(edit.FValeur, 0);
    EXPECT_EQ(edit.Text(), "12 ");
}

TEST(LabeledFloatEdit, EcritureEtLecture) {
    TLabeledFloatEdit edit("Tolérance d'échelle (%)");
    edit.SetValeur(2.7L);
    EXPECT_EQ(edit.Text(), "3");
    EXPECT_EQ(edit.FValeur, 2.7L); // the exact value, not the text
    EXPECT_EQ(edit.Valeur(), 3);   // the text is the value
    EXPECT_EQ(edit.FValeur, 3);

    edit.F1 = 8;
    edit.F2 = 2;
    EXPECT_EQ(edit.Text(), "3");
    edit.SetValeur(3.14159L);
    EXPECT_EQ(edit.Text(), "    3.14");
    edit.F2 = -3;
    EXPECT_EQ(edit.Text(), "    3.14");
    edit.SetValeur(1234.5L);
    EXPECT_EQ(edit.Text(), "  1.23E3");

    edit.SetText("1,5");
    EXPECT_EQ(edit.Valeur(), 0);
    EXPECT_EQ(edit.Text(), "1,5");
    edit.SetText(".5");
    EXPECT_EQ(edit.Valeur(), 0.5L);
}

TEST(LabeledEdit, LibelleAGaucheEtSignaux) {
    QWidget fenetre;
    auto* edit = new TLabeledIntEdit("Nombre minimum", &fenetre);
    edit->setGeometry(10, 10, 300, 30);
    fenetre.resize(400, 100);
    fenetre.show(); // lays the children out; nothing below needs the window on screen

    const QRect libelle(edit->EditLabel->mapTo(&fenetre, QPoint(0, 0)), edit->EditLabel->size());
    const QRect boite(edit->Edit->mapTo(&fenetre, QPoint(0, 0)), edit->Edit->size());
    EXPECT_EQ(edit->EditLabel->text(), "Nombre minimum");
    EXPECT_EQ(boite.left() - libelle.right() - 1, 10); // 10 pixels between caption and box
    EXPECT_TRUE(libelle.top() < boite.bottom() && boite.top() < libelle.bottom()); // on one line

    QSignalSpy change(edit, &TLabeledEditBase::Change);
    QSignalSpy clic(edit, &TLabeledEditBase::Clic);
    edit->SetValeur(3);
    EXPECT_EQ(change.count(), 1);
    QTest::mouseClick(edit->Edit, Qt::LeftButton);
    EXPECT_EQ(clic.count(), 1);
    QTest::mouseClick(edit->Edit, Qt::RightButton);
    QTest::mouseClick(edit->Edit, Qt::MiddleButton);
    EXPECT_EQ(clic.count(), 1); // left clicks only
}
