#include <cstdio>
#include <vector>

#include "Decodage.h"
#include "Encodage.h"
#include "Erreurs.h"
#include "Format.h"
#include "MatchPhoto.h"
#include "NomFichier.h"
#include "Pgm.h"
#include "Reduction.h"
#include "Reechantillonnage.h"
#include "Ressources.h"

void TPhoto::FaitPgm(int32_t reduc, const std::string& suffixe) {
    const TReduction r = CalculeReduction(Largeur, Hauteur, reduc, Nom);
    LargeurReduite = r.LargeurReduite;
    HauteurReduite = r.HauteurReduite;
    FacteurX = r.FacteurX;
    FacteurY = r.FacteurY;
    const uint64_t pixels = static_cast<uint64_t>(LargeurReduite) * static_cast<uint64_t>(HauteurReduite);
    if (pixels > PixelsMaxPhoto)
        throw EFormat("Image réduite de " + FormatEntier(LargeurReduite) + " x " +
                      FormatEntier(HauteurReduite) + " pixels trop grande pour la photo " + Nom);

    const std::string P = NomFichier(Nom, ".pgm", suffixe);
    if (PgmReutilisable(P, LargeurReduite, HauteurReduite))
        return;

    // One call, so that the lines of concurrent workers never mix.
    const std::string ligne = Utf8VersSysteme(rscration) + P + "\n";
    std::fwrite(ligne.data(), 1, ligne.size(), stdout);
    std::fflush(stdout);

    std::vector<uint8_t> gris(static_cast<size_t>(pixels));
    {
        const TImageRGBA photo = DecodePhoto(Nom);
        // Without subsampling the photograph is its own reduced image: no copy of it.
        if (photo.Largeur == LargeurReduite && photo.Hauteur == HauteurReduite)
            ConvertitEnGris(photo, gris.data());
        else
            ConvertitEnGris(Reechantillonne(photo, LargeurReduite, HauteurReduite), gris.data());
    }
    EcritPgm(P, LargeurReduite, HauteurReduite, gris.data());
}
