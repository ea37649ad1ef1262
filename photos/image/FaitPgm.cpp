#include <cstdio>

#include "Decodage.h"
#include "Encodage.h"
#include "MatchPhoto.h"
#include "NomFichier.h"
#include "Pgm.h"
#include "Reduction.h"
#include "Ressources.h"

void TPhoto::FaitPgm(int32_t reduc, const std::string& suffixe, TBudgetMemoire* budget) {
    const TReduction r = CalculeReduction(Largeur, Hauteur, reduc, Nom);
    LargeurReduite = r.LargeurReduite;
    HauteurReduite = r.HauteurReduite;
    FacteurX = r.FacteurX;
    FacteurY = r.FacteurY;

    const std::string P = NomFichier(Nom, ".pgm", suffixe);
    if (PgmReutilisable(P, LargeurReduite, HauteurReduite))
        return;

    // Printed only for a photograph that passed the checks before its decoding: one refused there is
    // not being reduced. One call, so that the lines of concurrent workers never mix.
    const TImageReduite reduite = ReduitEnGris(Nom, LargeurReduite, HauteurReduite, budget, [&] {
        const std::string ligne = Utf8VersSysteme(rscration) + P + "\n";
        std::fwrite(ligne.data(), 1, ligne.size(), stdout);
        std::fflush(stdout);
    });
    EcritPgm(P, LargeurReduite, HauteurReduite, reduite.Pixels.get());
}
