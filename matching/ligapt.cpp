#include <QApplication>

#include <clocale>

#include "TForm1.h"

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    // QApplication set the C locale from the environment: numbers are always written with ".".
    std::setlocale(LC_NUMERIC, "C");
    TForm1 fenetre;
    fenetre.show();
    return application.exec();
}
