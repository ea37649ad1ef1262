#include "ChargeTraductionQt.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

#include "Traducteur.h"

bool ChargeTraductionQt(const std::string& langue) {
    if (!CodeLangueValide(langue) || QCoreApplication::instance() == nullptr)
        return false;
    auto* traducteur = new QTranslator(QCoreApplication::instance());
    // load() drops the code's last "_" parts until a file is found: qtbase_fr_FR, then qtbase_fr.
    if (!traducteur->load(QStringLiteral("qtbase_") + QString::fromStdString(langue),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath)) ||
        !QCoreApplication::installTranslator(traducteur)) {
        delete traducteur;
        return false;
    }
    return true;
}
