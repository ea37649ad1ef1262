#include <QApplication>
#include <QFile>
#include <QMessageBox>

#include <clocale>
#include <cstdio>
#include <cstdlib>

#include "ChargeTraductionQt.h"
#include "Demarrage.h"
#include "NomFichier.h"
#include "Systeme.h"
#include "TForm1.h"
#include "Traducteur.h"

int main(int argc, char** argv) {
    IgnoreLimiteTailleFichier();
    QApplication application(argc, argv);
    // QApplication set the C locale from the environment: numbers are always written with ".".
    std::setlocale(LC_NUMERIC, "C");

    const std::string executable = QFile::encodeName(QCoreApplication::applicationFilePath()).toStdString();
    // Translations replace the French texts before anything is shown, the start-up message included;
    // the toolkit's own texts (dialog, buttons) follow the same language.
    const std::string langue = LangueDemandee(argc, argv, std::getenv("LANG"));
    ChargeTraduction(PartieDossier(executable), langue);
    ChargeTraductionQt(langue);

    const bool extracteurPresent = VerifieExtracteur(executable, [](const std::string& texte) {
        // Also on standard error, for whoever started the program from a terminal or a script.
        std::fprintf(stderr, "%s\n", texte.c_str());
        QMessageBox::critical(nullptr, QStringLiteral("ligapt"), QString::fromUtf8(texte.c_str()));
    });
    if (!extracteurPresent)
        return 0;

    TForm1 fenetre;
    fenetre.FichierAide = QFile::decodeName(CheminAide(executable).c_str());
    fenetre.show();
    return application.exec();
}
