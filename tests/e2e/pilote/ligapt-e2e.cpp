// Drives the real window through one whole run, as a user would:
//   ligapt-e2e PROJET.cvn tableau|liaison [--reduc N] [--nsift N] [--minpt N] [--numinit N]
//              [--workers N] [--untick]
// It answers the open dialog with PROJET, presses the mode button, puts each value given into its edit,
// gives the worker count through the right-click box, unticks "Lire le tableau d'assemblage" when
// asked, presses "Calcul", answers every message box with OK after printing its text, then prints the
// memo. A value that the window changes as it is entered is reported on a line of its own. Exit status 0
// when the run reached its end text, 1 otherwise, 2 for a bad command line.
#include <QApplication>
#include <QContextMenuEvent>
#include <QFile>
#include <QTest>

#include <clocale>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "Demarrage.h"
#include "Systeme.h"
#include "TForm1.h"

namespace {

int Usage() {
    std::fprintf(stderr, "usage: ligapt-e2e PROJET.cvn tableau|liaison [--reduc N] [--nsift N] [--minpt N] "
                         "[--numinit N] [--workers N] [--untick]\n");
    return 2;
}

// The whole text replaced in one edit, as a user who selects all and pastes: emptying the box first, or
// typing digit by digit, would show its change handler texts the user never meant ("Nombre minimum"
// turns an empty box into "1", and the digits then followed it). Says so when the window changed it.
void Tape(TLabeledIntEdit* edit, const std::string& texte) {
    edit->Edit->setFocus();
    edit->Edit->selectAll();
    edit->Edit->insert(QString::fromStdString(texte));
    if (edit->Text().toStdString() != texte)
        std::printf("\"%s\" : %s tapé, %s affiché\n", edit->EditLabel->text().toUtf8().constData(),
                    texte.c_str(), edit->Text().toUtf8().constData());
}

} // namespace

int main(int argc, char** argv) {
    IgnoreLimiteTailleFichier(); // as the program does
    if (!qEnvironmentVariableIsSet("DISPLAY") && !qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    std::setlocale(LC_NUMERIC, "C");

    if (argc < 3)
        return Usage();
    const std::string projet = argv[1];
    const std::string mode = argv[2];
    if (mode != "tableau" && mode != "liaison")
        return Usage();
    std::optional<std::string> reduc, nsift, minpt, numinit, workers;
    bool decoche = false;
    for (int i = 3; i < argc; ++i) {
        const std::string a = argv[i];
        auto valeur = [&](std::optional<std::string>& v) {
            if (i + 1 >= argc)
                return false;
            v = argv[++i];
            return true;
        };
        bool ok = true;
        if (a == "--reduc")
            ok = valeur(reduc);
        else if (a == "--nsift")
            ok = valeur(nsift);
        else if (a == "--minpt")
            ok = valeur(minpt);
        else if (a == "--numinit")
            ok = valeur(numinit);
        else if (a == "--workers")
            ok = valeur(workers);
        else if (a == "--untick")
            decoche = true;
        else
            ok = false;
        if (!ok)
            return Usage();
    }

    const std::string executable = QFile::encodeName(QCoreApplication::applicationFilePath()).toStdString();
    if (!VerifieExtracteur(executable, [](const std::string& t) { std::printf("MESSAGE: %s\n", t.c_str()); }))
        return 1;

    TForm1 fenetre;
    fenetre.ChoixFichier = [&] { return QFile::decodeName(projet.c_str()); };
    fenetre.BoiteMessage = [](const QString& t) {
        std::printf("MESSAGE: %s\n", t.toUtf8().constData());
        std::fflush(stdout);
    };
    fenetre.SaisieTexte = [&](QString& texte) {
        if (workers)
            texte = QString::fromStdString(*workers);
        return true;
    };
    fenetre.show();
    QApplication::processEvents();

    QTest::mouseClick(fenetre.BBOuvreCvn, Qt::LeftButton);
    if (!fenetre.BBTabLass->isEnabled()) {
        std::printf("le projet n'a pas pu être ouvert\n");
        return 1;
    }
    QTest::mouseClick(mode == "tableau" ? fenetre.BBTabLass : fenetre.BBLiaison, Qt::LeftButton);
    if (reduc)
        Tape(fenetre.LIEReduc, *reduc);
    if (nsift)
        Tape(fenetre.LIENSift, *nsift);
    if (minpt)
        Tape(fenetre.LIEMinPt, *minpt);
    if (numinit)
        Tape(fenetre.LIENumInit, *numinit);
    if (workers) {
        const QPoint centre = fenetre.BBValideParam->rect().center();
        QContextMenuEvent clicDroit(QContextMenuEvent::Mouse, centre,
                                    fenetre.BBValideParam->mapToGlobal(centre));
        QApplication::sendEvent(fenetre.BBValideParam, &clicDroit);
    }
    if (decoche)
        fenetre.CBTA->setChecked(false);

    QTest::mouseClick(fenetre.BBValideParam, Qt::LeftButton);
    QApplication::processEvents();

    const QStringList lignes = fenetre.Memo1->toPlainText().split('\n');
    for (const QString& l : lignes)
        std::printf("%s\n", l.toUtf8().constData());
    const bool termine = !lignes.isEmpty() && lignes.last().startsWith(QString::fromUtf8("--- Terminé ---"));
    fenetre.close();
    return termine ? 0 : 1;
}
