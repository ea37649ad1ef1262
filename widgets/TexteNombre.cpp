#include "TexteNombre.h"

#include "Format.h"

// Placeholder rules; the complete ones replace them.
std::string TexteEntier(int32_t valeur, int32_t f1) {
    return FormatEntier(valeur, f1);
}
std::string TexteReel(TReel valeur, int32_t f1, int32_t f2) {
    return FormatFixe(valeur, f1, f2 < 0 ? 0 : f2);
}
bool LitEntierEdit(const std::string& texte, int32_t& valeur) {
    try {
        size_t n = 0;
        valeur = std::stoi(texte, &n);
        return n == texte.size();
    } catch (...) {
        return false;
    }
}
int32_t ValeurEntierEdit(const std::string& texte) {
    int32_t v = 0;
    return LitEntierEdit(texte, v) ? v : 0;
}
TReel ValeurReelEdit(const std::string&) {
    return 0;
}
