/*
 * Turns a photograph's full size and integer shrink factor into its reduced size and the float
 * factors that map reduced pixels back to full-size ones.
 */
#include "Reduction.h"

#include <cmath>

#include "Erreurs.h"
#include "Format.h"

namespace {
// Rounding mode is the default one: nearbyint rounds ties to even.
int64_t TailleReduite(int32_t taille, float f) {
    // The cast rounds the product to a float even where more precision is kept, e.g. 4000 ×
    // float(1/3) gives 1333.3334f.
    const float produit = static_cast<float>(static_cast<float>(taille) * f);
    // Ties go to even: width 5 at reduc 2 gives 2.5, hence 2.
    return static_cast<int64_t>(std::nearbyint(static_cast<double>(produit)));
}
} // namespace

TReduction CalculeReduction(int32_t largeur, int32_t hauteur, int32_t reduc, const std::string& photo) {
    if (reduc < 1)
        throw EFormat("Facteur de sous-échantillonnage " + FormatEntier(reduc) + " invalide pour la photo " +
                      photo + " (il doit valoir au moins 1)");
    const float f = static_cast<float>(1.0 / reduc);
    const int64_t l = TailleReduite(largeur, f);
    const int64_t h = TailleReduite(hauteur, f);
    // A side below half a pixel after shrinking rounds to 0, e.g. width 1 at reduc 3.
    if (l < 1 || h < 1 || l > INT32_MAX || h > INT32_MAX)
        throw EFormat("Image réduite de taille " + FormatEntier(l) + " x " + FormatEntier(h) +
                      " impossible pour la photo " + photo + " (taille " + FormatEntier(largeur) + " x " +
                      FormatEntier(hauteur) + ", sous-échantillonnage " + FormatEntier(reduc) + ")");
    TReduction r;
    r.LargeurReduite = static_cast<int32_t>(l);
    r.HauteurReduite = static_cast<int32_t>(h);
    // Taken from the rounded size, not from reduc: 4000 / 1333 gives about 3.0008.
    r.FacteurX = static_cast<float>(static_cast<double>(largeur) / static_cast<double>(l));
    r.FacteurY = static_cast<float>(static_cast<double>(hauteur) / static_cast<double>(h));
    return r;
}
