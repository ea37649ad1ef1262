#include "MemoireMagick.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include <magick/api.h>

namespace {
constexpr uint64_t Max = std::numeric_limits<uint64_t>::max();

// Products and sums that stop at the largest value instead of wrapping: a header may declare anything.
uint64_t Fois(uint64_t a, uint64_t b) {
    return a != 0 && b > Max / a ? Max : a * b;
}
uint64_t Plus(uint64_t a, uint64_t b) {
    return b > Max - a ? Max : a + b;
}

// Bytes of the file read at fixed places, in the byte order the format says; nothing is read past its end.
class TEntete {
public:
    TEntete(const uint8_t* octets, size_t taille) : Octets(octets), Taille(taille) {}
    bool Debute(size_t position, const char* signature, size_t n) const {
        return position <= Taille && n <= Taille - position &&
               std::memcmp(Octets + position, signature, n) == 0;
    }
    // The number of n bytes at that position; false past the end.
    bool Lit(size_t position, int n, uint64_t& v) const {
        if (position > Taille || static_cast<size_t>(n) > Taille - position)
            return false;
        v = 0;
        for (int i = 0; i < n; ++i)
            v = (v << 8) | Octets[position + static_cast<size_t>(GrandBoutiste ? i : n - 1 - i)];
        return true;
    }
    // 0 past the end.
    uint64_t Lit(size_t position, int n) const {
        uint64_t v = 0;
        return Lit(position, n, v) ? v : 0;
    }

    const uint8_t* const Octets;
    const size_t Taille;
    bool GrandBoutiste = true;
};

// PNG: an interlaced picture is read whole into libpng's rows before it reaches the pixel cache, one byte
// a sample (two at 16 bits), bit-packed samples unpacked, transparency given a channel of its own.
uint64_t LignesPng(const TEntete& e, uint64_t pixels, bool& palette) {
    uint64_t profondeur = 0, type = 0, entrelace = 0;
    if (!e.Debute(0, "\x89PNG\r\n\x1a\n", 8) || !e.Debute(12, "IHDR", 4) || !e.Lit(24, 1, profondeur) ||
        !e.Lit(25, 1, type) || !e.Lit(28, 1, entrelace))
        return Fois(pixels, 8);
    palette = palette || type == 0 || type == 3 || type == 4;
    if (entrelace == 0)
        return 0;
    bool transparence = false;
    for (size_t p = 33; p + 8 <= e.Taille;) {
        if (e.Debute(p + 4, "IDAT", 4))
            break;
        if (e.Debute(p + 4, "tRNS", 4))
            transparence = true;
        const uint64_t longueur = e.Lit(p, 4);
        if (longueur > e.Taille)
            break;
        p += static_cast<size_t>(longueur) + 12;
    }
    uint64_t canaux = 4;
    switch (type) {
    case 0:
        canaux = transparence ? 2 : 1;
        break;
    case 2:
        canaux = transparence ? 4 : 3;
        break;
    case 3:
        canaux = transparence ? 4 : 1;
        break;
    case 4:
        canaux = 2;
        break;
    default:
        break;
    }
    return Fois(pixels, canaux * (profondeur > 8 ? 2 : 1));
}

// TIFF: GraphicsMagick reads grey, palette, RGB and CMYK pictures (and YCbCr JPEG, converted by libtiff)
// strip by strip, a strip of a few rows at most, or tile by tile, a tile held whole. Other YCbCr goes
// through libtiff's RGBA strips, 4 bytes a pixel for each of a strip's rows; the other photometric
// interpretations and old-style JPEG through its RGBA interface, which may hold the whole picture so.
uint64_t TamponsTiff(TEntete e, uint64_t largeur, uint64_t hauteur) {
    const uint64_t Rgba = Fois(Fois(largeur, hauteur), 4);
    bool grand;
    if (e.Debute(0, "MM", 2))
        grand = true;
    else if (e.Debute(0, "II", 2))
        grand = false;
    else
        return Rgba;
    e.GrandBoutiste = grand;
    const uint64_t version = e.Lit(2, 2);
    if (version != 42 && version != 43)
        return Rgba;
    const bool big = version == 43;
    const int tailleCompte = big ? 8 : 2, tailleEntree = big ? 20 : 12, tailleValeur = big ? 8 : 4;
    uint64_t repertoire = 0;
    if (!e.Lit(big ? 8 : 4, big ? 8 : 4, repertoire) || repertoire > e.Taille)
        return Rgba;
    uint64_t n = 0;
    if (!e.Lit(static_cast<size_t>(repertoire), tailleCompte, n))
        return Rgba;
    uint64_t photometrie = Max, compression = 1, echantillons = 1, bits = 1, largeurTuile = 0,
             hauteurTuile = 0, plans = 1, lignesBande = Max;
    for (uint64_t i = 0; i < n; ++i) {
        const uint64_t entree = repertoire + static_cast<uint64_t>(tailleCompte) + i * tailleEntree;
        if (entree > e.Taille)
            return Rgba;
        const size_t p = static_cast<size_t>(entree);
        uint64_t etiquette = 0, type = 0, compte = 0;
        if (!e.Lit(p, 2, etiquette) || !e.Lit(p + 2, 2, type) || !e.Lit(p + 4, big ? 8 : 4, compte))
            return Rgba;
        // The first value, where it lies within the entry (a SHORT, LONG or LONG8).
        const int taille = type == 3 ? 2 : type == 4 ? 4 : type == 16 ? 8 : 0;
        uint64_t valeur = 0;
        const size_t champ = p + 4 + static_cast<size_t>(big ? 8 : 4);
        if (taille == 0 || compte == 0)
            continue;
        uint64_t ailleurs = 0;
        if (compte <= static_cast<uint64_t>(tailleValeur / taille)) {
            if (!e.Lit(champ, taille, valeur))
                return Rgba;
        } else if (!e.Lit(champ, tailleValeur, ailleurs) || ailleurs > e.Taille ||
                   !e.Lit(static_cast<size_t>(ailleurs), taille, valeur)) {
            return Rgba;
        }
        switch (etiquette) {
        case 258:
            bits = valeur;
            break;
        case 259:
            compression = valeur;
            break;
        case 262:
            photometrie = valeur;
            break;
        case 277:
            echantillons = valeur;
            break;
        case 284:
            plans = valeur;
            break;
        case 322:
            largeurTuile = valeur;
            break;
        case 323:
            hauteurTuile = valeur;
            break;
        case 278:
            lignesBande = valeur;
            break;
        default:
            break;
        }
    }
    const uint64_t tuile =
        Fois(Fois(largeurTuile, hauteurTuile),
             Fois(plans == 2 ? 1 : echantillons, (std::clamp<uint64_t>(bits, 1, 64) + 7) / 8));
    if (compression == 6) // old-style JPEG
        return Plus(Rgba, tuile);
    if (photometrie <= 3 || photometrie == 5 || (photometrie == 6 && compression == 7))
        return tuile;
    // YCbCr otherwise: libtiff's RGBA strips, as many rows each as the file's strips
    if (photometrie == 6 && tuile == 0)
        return Fois(Fois(std::min(lignesBande, hauteur), largeur), 4);
    return Plus(Rgba, tuile);
}

// BMP: the whole pixel array is read before the pixel cache is filled; a run-length encoded one is
// expanded to a byte a pixel at least.
uint64_t PixelsBmp(TEntete e, uint64_t largeur, uint64_t hauteur) {
    e.GrandBoutiste = false;
    const uint64_t Rgba = Fois(Fois(largeur, hauteur), 4);
    const uint64_t entete = e.Lit(14, 4);
    uint64_t bits = 0, compression = 0;
    if (!e.Debute(0, "BM", 2) || !e.Lit(entete == 12 ? 24 : 28, 2, bits) ||
        (entete != 12 && !e.Lit(30, 4, compression)))
        return Rgba;
    if (bits == 0 || bits > 32 || compression > 3)
        return Rgba;
    uint64_t ligne = Fois((Plus(Fois(largeur, bits), 31) / 32), 4);
    if (compression == 1 || compression == 2)
        ligne = std::max(ligne, largeur);
    return Fois(ligne, hauteur);
}

} // namespace

uint64_t MemoireMagick(const TSondeMagick& sonde, const uint8_t* fichier, size_t taille) {
    const uint64_t pixels = Fois(sonde.Largeur, sonde.Hauteur);
    const TEntete e(fichier, taille);
    const std::string& f = sonde.Format;
    bool palette = sonde.Palette;
    uint64_t lecteur = 0, copies = 1;
    if (f == "PNG") {
        lecteur = LignesPng(e, pixels, palette);
    } else if (f == "TIFF") {
        lecteur = TamponsTiff(e, sonde.Largeur, sonde.Hauteur);
    } else if (f == "BMP") {
        lecteur = PixelsBmp(e, sonde.Largeur, sonde.Hauteur);
    } else if (f == "WEBP") {
        lecteur = Fois(pixels, 4);
        copies = 2;
    }
    uint64_t total;
    if (f == "PNG" || f == "TIFF" || f == "BMP" || f == "WEBP" || f == "GIF") {
        const uint64_t cache = Fois(pixels, sizeof(PixelPacket) + (palette ? sizeof(IndexPacket) : 0));
        total = Plus(Plus(cache, lecteur), Fois(taille, copies));
    } else {
        total = Plus(Fois(pixels, 12), taille);
    }
    // What the libraries hold whatever the picture's size (their state, a few rows, a strip), and the
    // allocator's rounding.
    total = Plus(total, Plus(uint64_t{2} << 20, Fois(sonde.Largeur, 64)));
    // Far beyond any machine, and small enough that the callers' sums never wrap.
    return std::min(total, uint64_t{1} << 60);
}
