/*
 * Checks that throw EErreur with the offending numbers before a phase indexes the tables.
 */
#include "VerifieEtat.h"

#include "Format.h"

void VerifieListe(const TEtat& etat) {
    if (etat.NbPhotos < 0 || etat.ListePhotos.size() < static_cast<size_t>(etat.NbPhotos) ||
        etat.IKeys.size() < static_cast<size_t>(etat.NbPhotos))
        throw EErreur("Liste des photos incohérente : " + FormatEntier(etat.NbPhotos) + " photos annoncées");
}

IKey PlageVerifiee(const TEtat& etat, int32_t p) {
    // p itself is not range-checked here; VerifieListe, run first, ensures IKeys holds NbPhotos
    // entries.
    const IKey plage = etat.IKeys[static_cast<size_t>(p)];
    // An empty range (Fin < Deb) passes whatever its bounds, for example Deb 0 and Fin -1.
    if (plage.Fin >= plage.Deb && (plage.Deb < 0 || static_cast<size_t>(plage.Fin) >= etat.Keys.size()))
        throw EErreur("Plage de points d'intérêt de la photo " + FormatEntier(p) + " hors de la table");
    return plage;
}

void VerifieNumero(int32_t num, int32_t nbPoints) {
    // Only the upper bound is checked, because callers skip numbers below 1 beforehand.
    if (num > nbPoints)
        throw EErreur("Numéro de point de liaison " + FormatEntier(num) + " au-delà des " +
                      FormatEntier(nbPoints) + " numéros donnés");
}
