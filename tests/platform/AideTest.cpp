#include <gtest/gtest.h>

#include "Aide.h"
#include "DossierTemporaire.h"
#include "Systeme.h"

// Without a help file there is nothing to show: the call says so and returns, on every system (the
// Windows build asks the HTML Help viewer, which finds no file).
TEST(Aide, FichierAbsentRienAffiche) {
    TDossierTemporaire dossier;
    EXPECT_FALSE(OuvreAide(dossier / "corvane.chm", nullptr, CommandeIndexAide, 0));
    // The index command's data word is the keyword to select.
    static const char motCle[] = "Calcul";
    EXPECT_FALSE(
        OuvreAide(dossier / "corvane.chm", nullptr, CommandeIndexAide, reinterpret_cast<uintptr_t>(motCle)));
}
