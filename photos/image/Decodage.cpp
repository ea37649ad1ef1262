#include "Decodage.h"

#include <cerrno>
#include <cstdio>

#include "Erreurs.h"
#include "Format.h"

void VerifieDimensions(const std::string& nom, uint64_t largeur, uint64_t hauteur) {
    if (largeur == 0 || hauteur == 0)
        throw EFormat("La photo " + nom + " est vide (" + FormatEntier(static_cast<int64_t>(largeur)) +
                      " x " + FormatEntier(static_cast<int64_t>(hauteur)) + " pixels)");
    if (largeur > PixelsMaxPhoto || hauteur > PixelsMaxPhoto || largeur * hauteur > PixelsMaxPhoto)
        throw EFormat("La photo " + nom + " est trop grande (" + FormatEntier(static_cast<int64_t>(largeur)) +
                      " x " + FormatEntier(static_cast<int64_t>(hauteur)) + " pixels, au plus " +
                      FormatEntier(static_cast<int64_t>(PixelsMaxPhoto)) + ")");
}

std::FILE* OuvrePhoto(const std::string& nom) {
    std::FILE* f = std::fopen(nom.c_str(), "rb");
    if (!f) {
        const int err = errno;
        throw EFichier(MessageSysteme("Impossible d'ouvrir la photo", nom, err), nom);
    }
    return f;
}

void EchecLecturePhoto(const std::string& nom, int err) {
    throw EFichier(MessageSysteme("Impossible de lire la photo", nom, err), nom);
}

TImageRGBA DecodePhoto(const std::string& nom) {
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
    if (lus >= 3 && signature[0] == 0xFF && signature[1] == 0xD8 && signature[2] == 0xFF) {
        TImageRGBA image;
        if (DecodeJpeg(nom, image))
            return image;
    } else if (lus == 4 && std::memcmp(signature, "8BPS", 4) == 0) {
        return DecodePsd(nom);
    }
    return DecodeMagick(nom);
}
