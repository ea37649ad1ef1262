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
// Reads the PSD file front to back. Each read either fills the whole request or ends decoding with
// an exception. Nom is held by reference, so the string passed in must outlive the reader.
class TLecteurPsd {
public:
    explicit TLecteurPsd(const std::string& nom) : Nom(nom), F(OuvrePhoto(nom)) {}
    void Lit(void* tampon, size_t n) {
        // A short read counts as a read error, reported with errno, when ferror is set; otherwise
        // the file ended early.
        if (std::fread(tampon, 1, n, F.get()) != n) {
            if (std::ferror(F.get()))
                EchecLecturePhoto(Nom, errno);
            Defaut("le fichier s'arrête avant la fin de l'image");
        }
    }
    // Big-endian, with octets from 1 to 4: the bytes 01 2C read with octets 2 give 300.
    uint32_t Entier(int octets) {
        uint8_t b[4] = {};
        Lit(b, static_cast<size_t>(octets));
        uint32_t v = 0;
        for (int i = 0; i < octets; ++i)
            v = (v << 8) | b[i];
        return v;
    }
    void Saute(uint32_t n) {
        // A zero length seeks nothing; a failed seek is reported as a malformed section.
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
    // The PackBits control byte is signed. 0 to 127 copies the next c+1 bytes, -1 to -127 repeats
    // the next byte 1-c times, and -128 does nothing. For example FE 07 writes 07 07 07. Input
    // left over once the row is full is ignored.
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
// The header and the sections before the composite image are read on opening.
class TDecodeurPsd : public TDecodeur {
public:
    // Fields are read in the order the header stores them. The constructor leaves the file at the
    // start of the composite image's data, where Decode begins.
    explicit TDecodeurPsd(const std::string& nom) : TDecodeur(nom), Psd(Nom) {
        uint8_t signature[4];
        Psd.Lit(signature, 4);
        const uint32_t version = Psd.Entier(2);
        if (std::memcmp(signature, "8BPS", 4) != 0 || version != 1)
            Psd.Defaut(version == 2 ? "format grand document (PSB) non pris en charge" : "entête invalide");
        Psd.Saute(6);
        Canaux = Psd.Entier(2);
        const uint32_t hauteur = Psd.Entier(4);
        const uint32_t largeur = Psd.Entier(4);
        Profondeur = Psd.Entier(2);
        const uint32_t mode = Psd.Entier(2);
        if (mode != 1 && mode != 3)
            Psd.Defaut("mode de couleur " + FormatEntier(mode) +
                       " non pris en charge (niveaux de gris ou RVB seulement)");
        if (Profondeur != 8 && Profondeur != 16)
            Psd.Defaut(FormatEntier(Profondeur) + " bits par canal non pris en charge (8 ou 16 seulement)");
        Couleurs = mode == 3 ? 3 : 1;
        // There must be at least as many channels as colours, so every colour channel exists; the
        // first extra channel may hold opacity.
        if (Canaux < Couleurs || Canaux > 56)
            Psd.Defaut(FormatEntier(Canaux) + " canaux");
        if (largeur > 30000 || hauteur > 30000)
            Psd.Defaut("dimensions " + FormatEntier(largeur) + " x " + FormatEntier(hauteur) +
                       " hors des limites du format (30000)");
        VerifieDimensions(nom, largeur, hauteur);
        Largeur = static_cast<int32_t>(largeur);
        Hauteur = static_cast<int32_t>(hauteur);
        // Each section starts with its 4-byte length, so it is skipped whole without being parsed.
        Psd.Saute(Psd.Entier(4)); // colour mode data
        Psd.Saute(Psd.Entier(4)); // image resources
        Psd.Saute(Psd.Entier(4)); // layers and masks
        Compression = Psd.Entier(2);
        if (Compression > 1)
            Psd.Defaut("compression " + FormatEntier(Compression) +
                       " de l'image composite non prise en charge");
    }

    uint64_t Memoire() const override {
        const uint64_t l = static_cast<uint64_t>(Largeur), h = static_cast<uint64_t>(Hauteur);
        // Counts the RGBA image at 4 bytes a pixel, the packed-row size table at 6 bytes an entry
        // across every channel and row, and the row buffers. For 1000 x 1000 pixels, 3 channels, 8
        // bits and PackBits this gives 4000000 + 18000 + 4000 bytes.
        const uint64_t tailles = Compression == 1 ? uint64_t{6} * Canaux * h : 0; // sizes of the packed rows
        return l * h * 4 + tailles + 4 * l * (Profondeur / 8);
    }

    TSourceLignes& Lignes() override {
        // The decoded image and its row source are members, so they outlive this call while rows
        // are taken from them.
        Decodee = Decode();
        Source = std::make_unique<TLignesImage>(Decodee);
        return *Source;
    }

    // Decode reads on from where the constructor stopped, so a decoder makes only one call to
    // Lignes or Image.
    TImageRGBA Image() override { return Decode(); }

private:
    TImageRGBA Decode();

    TLecteurPsd Psd;
    uint32_t Canaux = 0;
    uint32_t Profondeur = 0;
    uint32_t Couleurs = 0;
    uint32_t Compression = 0;
    TImageRGBA Decodee;
    std::unique_ptr<TLignesImage> Source;
};

TImageRGBA TDecodeurPsd::Decode() {
    // Channels are stored planar: every row of the first channel, then every row of the next.
    // Channels past `utiles` are never read.
    const uint32_t largeur = static_cast<uint32_t>(Largeur), hauteur = static_cast<uint32_t>(Hauteur);
    // The channels used: the colours, then the first extra channel as opacity.
    const uint32_t utiles = Canaux > Couleurs ? Couleurs + 1 : Couleurs;
    const size_t octetsLigne = static_cast<size_t>(largeur) * (Profondeur / 8);
    std::vector<uint32_t> tailles;
    if (Compression == 1) {
        // With PackBits, a table of 2-byte big-endian row lengths for every channel comes first;
        // the entry for channel c, row y is at c * hauteur + y.
        tailles.resize(static_cast<size_t>(Canaux) * hauteur);
        std::vector<uint8_t> brut(tailles.size() * 2);
        Psd.Lit(brut.data(), brut.size());
        for (size_t i = 0; i < tailles.size(); ++i)
            tailles[i] = static_cast<uint32_t>(brut[2 * i] << 8 | brut[2 * i + 1]);
    }

    TImageRGBA image = TImageRGBA::Cree(Largeur, Hauteur);
    image.Opaque = utiles == Couleurs;
    std::vector<uint8_t> ligne(octetsLigne);
    std::vector<uint8_t> paquets;
    for (uint32_t c = 0; c < utiles; ++c) {
        for (uint32_t y = 0; y < hauteur; ++y) {
            if (Compression == 0) {
                Psd.Lit(ligne.data(), octetsLigne);
            } else {
                paquets.resize(tailles[static_cast<size_t>(c) * hauteur + y]);
                Psd.Lit(paquets.data(), paquets.size());
                if (!DepaquetteLigne(paquets.data(), paquets.size(), ligne.data(), octetsLigne))
                    Psd.Defaut("ligne compressée mal formée");
            }
            uint8_t* o = image.Ligne(static_cast<int32_t>(y));
            for (uint32_t x = 0; x < largeur; ++x) {
                uint8_t v;
                if (Profondeur == 8) {
                    v = ligne[x];
                } else {
                    const uint32_t v16 = static_cast<uint32_t>(ligne[2 * x] << 8 | ligne[2 * x + 1]);
                    // Converts 16 bits to 8 with rounding: 65535 gives 255 and 32768 gives 128.
                    v = static_cast<uint8_t>((v16 * 255 + 32767) / 65535);
                }
                uint8_t* p = o + 4 * static_cast<size_t>(x);
                // The channel after the colours is opacity. A grey value fills all three colour
                // bytes, and RGB channel c goes to byte c.
                if (c == Couleurs) {
                    p[3] = v;
                } else if (Couleurs == 1) {
                    p[0] = p[1] = p[2] = v;
                } else {
                    p[c] = v;
                }
            }
        }
    }
    // Without an opacity channel the alpha byte was never written, so it is set to 255 here.
    if (image.Opaque) {
        uint8_t* p = image.Pixels.get();
        for (size_t i = 3; i < image.NbOctets(); i += 4)
            p[i] = 255;
    }
    return image;
}
} // namespace

std::unique_ptr<TDecodeur> DecodeurPsd(const std::string& nom) {
    return std::make_unique<TDecodeurPsd>(nom);
}
