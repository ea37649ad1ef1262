#include "Decodage.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "Erreurs.h"
#include "Fichiers.h"
#include "Format.h"
#include "Systeme.h"

namespace {
// Refuses, before anything is decoded, a photograph that could not be held even alone. `minimum`: what
// its decoding needs at the smallest reduced size (0 when it is not reduced).
void VerifieMemoire(const TDecodeur& d, uint64_t besoin, uint64_t plafond, uint64_t minimum = 0) {
    if (besoin <= plafond)
        return;
    std::string message = "La photo " + d.Nom + " (" + FormatEntier(d.Largeur) + " x " +
                          FormatEntier(d.Hauteur) + " pixels) ne tient pas en mémoire : il lui faut " +
                          FormatMo(besoin) + ", et " + FormatMo(plafond) + " seulement sont disponibles";
    // No factor helps a format decoded whole; the user's way forward is another format.
    if (d.DecodeEntier() && minimum > plafond)
        message += ". Son format est décodé entier, quel que soit le sous-échantillonnage ; enregistrée en "
                   "JPEG, elle serait réduite par bandes.";
    throw EFormat(message);
}

uint64_t PlafondSansBudget() {
    return TailleBudget(MemoireDisponible()).Plafond;
}
} // namespace

void VerifieDimensions(const std::string& nom, uint64_t largeur, uint64_t hauteur) {
    if (largeur == 0 || hauteur == 0 || largeur > INT32_MAX || hauteur > INT32_MAX)
        throw EFormat("La photo " + nom + " a une taille impossible (" +
                      FormatEntier(static_cast<int64_t>(largeur)) + " x " +
                      FormatEntier(static_cast<int64_t>(hauteur)) + " pixels)");
}

std::FILE* OuvrePhoto(const std::string& nom) {
    // A pipe would hold its worker, and the closing of the window, for ever.
    const TOuvertureLecture o = OuvreLectureOrdinaire(nom);
    if (o.NonOrdinaire)
        throw EFichier("La photo " + nom +
                           " n'est pas un fichier ordinaire (périphérique ou tube) : elle n'est pas lue",
                       nom);
    std::FILE* f = o.Fd >= 0 ? FluxDescripteur(o.Fd, "rb") : nullptr;
    if (!f) {
        const int err = o.Fd >= 0 ? errno : o.Erreur;
        if (o.Fd >= 0)
            FermeDescripteur(o.Fd);
        throw EFichier(MessageSysteme("Impossible d'ouvrir la photo", nom, err), nom);
    }
    return f;
}

void EchecLecturePhoto(const std::string& nom, int err) {
    throw EFichier(MessageSysteme("Impossible de lire la photo", nom, err), nom);
}

TImageRGBA TDecodeur::Image() {
    TSourceLignes& lignes = Lignes();
    TImageRGBA image = TImageRGBA::Cree(lignes.Largeur, lignes.Hauteur);
    image.Opaque = lignes.Opaque;
    const size_t n = static_cast<size_t>(lignes.Largeur) * 4;
    for (int32_t y = 0; y < lignes.Hauteur; ++y)
        std::memcpy(image.Ligne(y), lignes.Ligne(y), n);
    return image;
}

std::unique_ptr<TDecodeur> OuvreDecodeur(const std::string& nom) {
    unsigned char signature[4] = {};
    size_t lus = 0;
    {
        std::FILE* f = OuvrePhoto(nom);
        lus = std::fread(signature, 1, sizeof signature, f);
        const bool erreur = std::ferror(f) != 0;
        const int err = errno;
        std::fclose(f);
        if (erreur)
            EchecLecturePhoto(nom, err);
    }
    // A JPEG begins with its start marker; bytes before the next marker are padding that libjpeg skips.
    if (lus >= 2 && signature[0] == 0xFF && signature[1] == 0xD8)
        return DecodeurJpeg(nom);
    if (lus == 4 && std::memcmp(signature, "8BPS", 4) == 0)
        return DecodeurPsd(nom);
    return DecodeurMagick(nom);
}

TImageReduite ReduitEnGris(const std::string& nom, int32_t largeur, int32_t hauteur, TBudgetMemoire* budget,
                           const std::function<void()>& avantDecodage) {
    const std::unique_ptr<TDecodeur> d = OuvreDecodeur(nom);
    const size_t pixels = static_cast<size_t>(largeur) * static_cast<size_t>(hauteur);
    const uint64_t besoin =
        d->Memoire() + MemoireReechantillonnage(d->Largeur, d->Hauteur, largeur, hauteur) + pixels;
    const uint64_t minimum = d->Memoire() + MemoireReechantillonnage(d->Largeur, d->Hauteur, 1, 1) + 1;
    VerifieMemoire(*d, besoin, budget ? budget->Plafond() : PlafondSansBudget(), minimum);
    TImageReduite r;
    if (budget)
        r.Reservation = std::make_unique<TBudgetMemoire::TReservation>(*budget, besoin);
    if (avantDecodage)
        avantDecodage();

    // Pages of the grey image are touched only as its rows are written.
    r.Pixels = std::make_unique_for_overwrite<uint8_t[]>(pixels);
    TSourceLignes& source = d->Lignes();
    TLignesReechantillonnees reduites(source, largeur, hauteur);
    for (int32_t y = 0; y < hauteur; ++y)
        ConvertitEnGris(reduites.Ligne(y), static_cast<size_t>(largeur),
                        r.Pixels.get() + static_cast<size_t>(y) * static_cast<size_t>(largeur));
    // The decoder reads on to the end of the file, where damage is also found.
    source.Ligne(source.Hauteur - 1);
    return r;
}

TImageRGBA DecodePhoto(const std::string& nom) {
    const std::unique_ptr<TDecodeur> d = OuvreDecodeur(nom);
    VerifieMemoire(*d,
                   d->Memoire() + static_cast<uint64_t>(d->Largeur) * static_cast<uint64_t>(d->Hauteur) * 4,
                   PlafondSansBudget());
    return d->Image();
}
