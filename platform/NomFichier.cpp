/*
 * Splits file names into folder, base name and extension, with both slash kinds as separators, and
 * compares names without regard to letter case, byte by byte.
 */
#include "NomFichier.h"

#include <cctype>

namespace {
size_t DernierSeparateur(const std::string& nom) {
    return nom.find_last_of("/\\");
}

char MinusculeNom(char c) {
    // The cast to unsigned char keeps bytes above 127 from reaching tolower as negative values,
    // which it does not accept.
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}
} // namespace

size_t PositionExtension(const std::string& nom) {
    const size_t point = nom.rfind('.');
    if (point == std::string::npos)
        return std::string::npos;
    const size_t sep = DernierSeparateur(nom);
    // A dot before the last separator belongs to a folder: in "a.d/f" the dot at 1 precedes the
    // separator at 3, so there is no extension.
    if (sep != std::string::npos && sep > point)
        return std::string::npos;
    return point;
}

std::string ExtensionDe(const std::string& nom) {
    const size_t p = PositionExtension(nom);
    return p == std::string::npos ? std::string() : nom.substr(p);
}

std::string SansExtension(const std::string& nom) {
    const size_t p = PositionExtension(nom);
    return p == std::string::npos ? nom : nom.substr(0, p);
}

std::string ChangeExtension(const std::string& nom, const std::string& ext) {
    return SansExtension(nom) + ext;
}

std::string PartieNom(const std::string& nom) {
    const size_t sep = DernierSeparateur(nom);
    return sep == std::string::npos ? nom : nom.substr(sep + 1);
}

std::string PartieDossier(const std::string& nom) {
    const size_t sep = DernierSeparateur(nom);
    return sep == std::string::npos ? std::string() : nom.substr(0, sep);
}

std::string NomFichier(const std::string& nom, const std::string& ext, const std::string& suffixe) {
    // For "photos/IMG.JPG" with ext ".pgm" and suffix "_r", the folder and ".JPG" are dropped,
    // giving "IMG_r.pgm".
    return SansExtension(PartieNom(nom)) + suffixe + ext;
}

std::string NomSansCasse(const std::string& nom) {
    std::string r = nom;
    for (char& c : r)
        c = MinusculeNom(c);
    return r;
}

bool EgalSansCasse(const std::string& a, const std::string& b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (MinusculeNom(a[i]) != MinusculeNom(b[i]))
            return false;
    return true;
}
