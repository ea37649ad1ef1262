#include <QApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTranslator>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "ChargeTraductionQt.h"
#include "TForm1.h"
#include "Traducteur.h"

namespace {

// Each case leaves the application without the toolkit's catalogue, as the other tests expect it.
struct TraductionQt : testing::Test {
    void TearDown() override {
        for (QTranslator* t : qApp->findChildren<QTranslator*>())
            delete t; // also removes it from the application
    }
    // What the loaded catalogue makes of one of the toolkit's texts; it must differ from the English.
    static QString Traduit(const char* contexte, const char* texte) {
        const QString r = QCoreApplication::translate(contexte, texte);
        EXPECT_NE(r, QString::fromLatin1(texte)) << contexte << " " << texte;
        return r;
    }
};

// With LANG=fr_FR.UTF-8 the toolkit's texts of the window, its open dialog and its message boxes are
// French, the help button's caption being the toolkit's standard one.
TEST_F(TraductionQt, FenetreEtBoitesEnFrancais) {
    char programme[] = "ligapt";
    char* argv[] = {programme, nullptr};
    ASSERT_TRUE(ChargeTraductionQt(LangueDemandee(1, argv, "fr_FR.UTF-8")));

    TForm1 f;
    const QString aide = Traduit("QPlatformTheme", "Help");
    EXPECT_EQ(f.BBHelp->text(), aide);
    EXPECT_NE(f.BBHelp->text(), "&Help");

    const QLabel* regarder = f.ODCvn->findChild<QLabel*>(QStringLiteral("lookInLabel"));
    const QLabel* nom = f.ODCvn->findChild<QLabel*>(QStringLiteral("fileNameLabel"));
    const QDialogButtonBox* boutons = f.ODCvn->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
    ASSERT_NE(regarder, nullptr);
    ASSERT_NE(nom, nullptr);
    ASSERT_NE(boutons, nullptr);
    EXPECT_EQ(regarder->text(), Traduit("QFileDialog", "Look in:"));
    EXPECT_EQ(nom->text(), Traduit("QFileDialog", "File &name:"));
    ASSERT_NE(boutons->button(QDialogButtonBox::Cancel), nullptr);
    EXPECT_EQ(boutons->button(QDialogButtonBox::Cancel)->text(), Traduit("QPlatformTheme", "Cancel"));

    QMessageBox boite(QMessageBox::Critical, QStringLiteral("ligapt"), QStringLiteral("Fichier introuvable"),
                      QMessageBox::Ok | QMessageBox::Cancel);
    EXPECT_EQ(boite.button(QMessageBox::Cancel)->text(), Traduit("QPlatformTheme", "Cancel"));
    EXPECT_EQ(boite.button(QMessageBox::Ok)->text(), QCoreApplication::translate("QPlatformTheme", "OK"));
}

TEST_F(TraductionQt, SansCatalogueLesTextesRestentAnglais) {
    for (const char* langue : {"", "xx_YY", "../fr", "fr/.."})
        EXPECT_FALSE(ChargeTraductionQt(langue)) << langue;
    EXPECT_TRUE(qApp->findChildren<QTranslator*>().empty());
    TForm1 f;
    EXPECT_EQ(f.BBHelp->text().remove('&'), "Help");
}

} // namespace
