// PSD (version 1): the flattened composite image that follows the layers, grey or RGB, 8 or 16 bits,
// raw or PackBits. The layers themselves are skipped.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "Decodage.h"
#include "Erreurs.h"
#include "Fichiers.h"
#include "Format.h"

namespace {
class TLecteurPsd {
public:
    explicit TLecteurPsd(const std::string& nom) : Nom(nom), F(OuvrePhoto(nom)) {}
    void Lit(void* tampon, size_t n) {
        if (std::fread(tampon, 1, n, F.get()) != n) {
            if (std::ferror(F.get()))
                EchecLecturePhoto(Nom, errno);
            Defaut("le fichier s'arrête avant la fin de l'image");
        }
    }
    uint32_t Entier(int octets) {
        uint8_t b[4] = {};
        Lit(b, static_cast<size_t>(octets));
        uint32_t v = 0;
        for (int i = 0; i < octets; ++i)
            v = (v << 8) | b[i];
        return v;
    }
    void Saute(uint32_t n) {
        if (n && fseeko(F.get(), static_cast<off_t>(n), SEEK_CUR) != 0)
            Defaut("section mal formée");
    }
    [[noreturn]] void Defaut(const std::string& quoi) const {
        throw EFormat("Photo PSD " + Nom + " illisible : " + quoi);
    }

    const std::string& Nom;

private:
    TFichierC F;
};

// One PackBits row: false when the data does not fill it exactly.
bool DepaquetteLigne(const uint8_t* src, size_t n, uint8_t* dst, size_t taille) {
    size_t i = 0, o = 0;
    while (i < n && o < taille) {
        const int c = static_cast<int8_t>(src[i++]);
        if (c >= 0) {
            const size_t k = static_cast<size_t>(c) + 1;
            if (i + k > n || o + k > taille)
                return false;
            std::memcpy(dst + o, src + i, k);
            i += k;
            o += k;
        } else if (c != -128) {
            const size_t k = static_cast<size_t>(1 - c);
            if (i >= n || o + k > taille)
                return false;
            std::memset(dst + o, src[i++], k);
            o += k;
        }
    }
    return o == taille;
}
} // namespace

TImageRGBA DecodePsd(const std::string& nom) {
    TLecteurPsd psd(nom);
    uint8_t signature[4];
    psd.Lit(signature, 4);
    const uint32_t version = psd.Entier(2);
    if (std::memcmp(signature, "8BPS", 4) != 0 || version != 1)
        psd.Defaut(version == 2 ? "format grand document (PSB) non pris en charge" : "entête invalide");
    psd.Saute(6);
    const uint32_t canaux = psd.Entier(2);
    const uint32_t hauteur = psd.Entier(4);
    const uint32_t largeur = psd.Entier(4);
    const uint32_t profondeur = psd.Entier(2);
    const uint32_t mode = psd.Entier(2);
    if (mode != 1 && mode != 3)
        psd.Defaut("mode de couleur " + FormatEntier(mode) +
                   " non pris en charge (niveaux de gris ou RVB seulement)");
    if (profondeur != 8 && profondeur != 16)
        psd.Defaut(FormatEntier(profondeur) + " bits par canal non pris en charge (8 ou 16 seulement)");
    const uint32_t couleurs = mode == 3 ? 3 : 1;
    if (canaux < couleurs || canaux > 56)
        psd.Defaut(FormatEntier(canaux) + " canaux");
    if (largeur > 30000 || hauteur > 30000)
        psd.Defaut("dimensions " + FormatEntier(largeur) + " x " + FormatEntier(hauteur) +
                   " hors des limites du format (30000)");
    VerifieDimensions(nom, largeur, hauteur);
    psd.Saute(psd.Entier(4)); // colour mode data
    psd.Saute(psd.Entier(4)); // image resources
    psd.Saute(psd.Entier(4)); // layers and masks
    const uint32_t compression = psd.Entier(2);
    if (compression > 1)
        psd.Defaut("compression " + FormatEntier(compression) + " de l'image composite non prise en charge");

    // The channels used: the colours, then the first extra channel as opacity.
    const uint32_t utiles = canaux > couleurs ? couleurs + 1 : couleurs;
    const size_t octetsLigne = static_cast<size_t>(largeur) * (profondeur / 8);
    std::vector<uint32_t> tailles;
    if (compression == 1) {
        tailles.resize(static_cast<size_t>(canaux) * hauteur);
        std::vector<uint8_t> brut(tailles.size() * 2);
        psd.Lit(brut.data(), brut.size());
        for (size_t i = 0; i < tailles.size(); ++i)
            tailles[i] = static_cast<uint32_t>(brut[2 * i] << 8 | brut[2 * i + 1]);
    }

    TImageRGBA image = TImageRGBA::Cree(static_cast<int32_t>(largeur), static_cast<int32_t>(hauteur));
    image.Opaque = utiles == couleurs;
    std::vector<uint8_t> ligne(octetsLigne);
    std::vector<uint8_t> paquets;
    for (uint32_t c = 0; c < utiles; ++c) {
        for (uint32_t y = 0; y < hauteur; ++y) {
            if (compression == 0) {
                psd.Lit(ligne.data(), octetsLigne);
            } else {
                paquets.resize(tailles[static_cast<size_t>(c) * hauteur + y]);
                psd.Lit(paquets.data(), paquets.size());
                if (!DepaquetteLigne(paquets.data(), paquets.size(), ligne.data(), octetsLigne))
                    psd.Defaut("ligne compressée mal formée");
            }
            uint8_t* o = image.Ligne(static_cast<int32_t>(y));
            for (uint32_t x = 0; x < largeur; ++x) {
                uint8_t v;
                if (profondeur == 8) {
                    v = ligne[x];
                } else {
                    const uint32_t v16 = static_cast<uint32_t>(ligne[2 * x] << 8 | ligne[2 * x + 1]);
                    v = static_cast<uint8_t>((v16 * 255 + 32767) / 65535);
                }
                uint8_t* p = o + 4 * static_cast<size_t>(x);
                if (c == couleurs) {
                    p[3] = v;
                } else if (couleurs == 1) {
                    p[0] = p[1] = p[2] = v;
                } else {
                    p[c] = v;
                }
            }
        }
    }
    if (image.Opaque) {
        uint8_t* p = image.Pixels.get();
        for (size_t i = 3; i < image.NbOctets(); i += 4)
            p[i] = 255;
    }
    return image;
}
