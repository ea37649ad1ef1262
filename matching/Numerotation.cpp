/*
 * Assigns tie-point numbers from the matching links. It walks each photograph's key range in
 * order, and for every link from a key to a partner key it gives both the same number: a fresh one
 * when neither has a number, otherwise the number already held by one side. Before a key's links
 * are read, the next key of the same photograph at the same X and Y has its links folded in and
 * its list emptied, so that key no longer takes part.
 */
#include "Numerotation.h"

#include <algorithm>
#include <limits>
#include <string>

#include "Erreurs.h"
#include "VerifieEtat.h"

namespace {
// Numbers follow NbPoints, so the first one given is NbPoints + 1 (1 when NbPoints is 0). The
// check stops the increment before it wraps past the int32 maximum.
int32_t NouveauNumero(TEtat& etat) {
    if (etat.NbPoints == std::numeric_limits<int32_t>::max())
        throw EErreur("Trop de points de liaison : " + std::to_string(etat.NbPoints) +
                      " numéros déjà donnés");
    return ++etat.NbPoints;
}
} // namespace

void Numerote(TEtat& etat) {
    TKey& keys = etat.Keys;
    const size_t nbKeys = keys.size();
    // Never reads past the end of IKeys, even if NbPhotos is larger.
    const int32_t nbPhotos = std::min<int32_t>(etat.NbPhotos, static_cast<int32_t>(etat.IKeys.size()));
    for (int32_t i = 0; i < nbPhotos; ++i) {
        const IKey plage = PlageVerifiee(etat, i);
        for (int32_t k = plage.Deb; k <= plage.Fin; ++k) {
            Key& cle = keys[static_cast<size_t>(k)];
            if (cle.Liens.empty())
                continue;
            if (k < plage.Fin) {
                Key& suivante = keys[static_cast<size_t>(k) + 1];
                // Same keypoint found twice by the extractor (two orientations): one tie point.
                if (!suivante.Liens.empty() && suivante.X == cle.X && suivante.Y == cle.Y) {
                    // Lengthened with -1 (no link) so every index of the other list exists. Taking
                    // the max keeps any link over -1: {-1, 5} merged with {7, -1, 3} gives {7, 5,
                    // 3}.
                    if (suivante.Liens.size() > cle.Liens.size())
                        cle.Liens.resize(suivante.Liens.size(), -1);
                    for (size_t j = 0; j < suivante.Liens.size(); ++j)
                        cle.Liens[j] = std::max(cle.Liens[j], suivante.Liens[j]);
                    // Swapping with an empty vector frees the storage, and the empty list makes
                    // the next step of the loop skip that key.
                    std::vector<int32_t>().swap(suivante.Liens);
                }
            }
            const size_t nbLiens = std::min(cle.Liens.size(), static_cast<size_t>(etat.NbPhotos));
            for (size_t j = 0; j < nbLiens; ++j) {
                const int32_t m = cle.Liens[j];
                if (m < 0)
                    continue;
                // Negative entries mean "no link"; any other value must index the key table.
                if (static_cast<size_t>(m) >= nbKeys)
                    throw EErreur("Lien vers le point d'intérêt " + std::to_string(m) + " hors de la table");
                Key& partenaire = keys[static_cast<size_t>(m)];
                const int32_t a = cle.Num;
                const int32_t b = partenaire.Num;
                // Both already numbered: nothing changes, even if the two numbers differ.
                if (a > 0 && b > 0)
                    continue;
                if (a == 0 && b == 0) {
                    const int32_t n = NouveauNumero(etat);
                    cle.Num = n;
                    partenaire.Num = n;
                } else if (a == 0) {
                    cle.Num = b;
                } else {
                    partenaire.Num = a;
                }
            }
        }
    }
}
