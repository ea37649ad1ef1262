#include "Pgm.h"

#include <cstdio>
#include <memory>
#include <vector>

#include "Erreurs.h"
#include "FichierSortie.h"
#include "Format.h"
#include "LecteurTexte.h"

void EcritPgm(const std::string& nom, int32_t largeur, int32_t hauteur, const uint8_t* pixels) {
    if (largeur < 1 || hauteur < 1)
        throw EErreur("Image de taille " + FormatEntier(largeur) + " x " + FormatEntier(hauteur) +
                      " impossible à écrire dans " + nom);
    TFichierAtomique f(nom);
    f.Ecrit("P5\n" + FormatEntier(largeur) + " " + FormatEntier(hauteur) + "\n255\n");
    f.Ecrit(pixels, static_cast<size_t>(largeur) * static_cast<size_t>(hauteur));
    f.Valide();
}

namespace {
struct TFermeFichier {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

// Longest run of kept header bytes worth reading: a real header is a few dozen bytes.
constexpr size_t EnteteMax = 4096;
} // namespace

bool PgmReutilisable(const std::string& nom, int32_t largeur, int32_t hauteur) {
    std::unique_ptr<std::FILE, TFermeFichier> f(std::fopen(nom.c_str(), "rb"));
    if (!f)
        return false;
    if (std::fgetc(f.get()) != 'P' || std::fgetc(f.get()) != '5')
        return false;

    std::string garde;
    int separateurs = 0;
    bool commentaire = false;
    while (separateurs < 3) {
        const int c = std::fgetc(f.get());
        if (c == EOF)
            return false; // header cut short, or a comment that runs to the end
        if (commentaire && c != '\n' && c != '\r')
            continue;
        commentaire = false;
        if (c == '#') {
            commentaire = true;
        } else if (c == '\t' || c == '\n' || c == '\r') {
            garde += ' ';
            ++separateurs;
        } else {
            garde += static_cast<char>(c);
            if (garde.size() > EnteteMax)
                return false;
        }
    }

    std::vector<std::string> champs;
    std::string champ;
    for (const char c : garde) {
        if (c == ' ' || c == ',') {
            if (!champ.empty())
                champs.push_back(champ);
            champ.clear();
        } else {
            champ += c;
        }
    }
    if (!champ.empty())
        champs.push_back(champ);

    int64_t l = 0;
    int64_t h = 0;
    if (champs.empty() || !LitDecimal(champs[0], l) || l != largeur)
        return false;
    return champs.size() >= 2 && LitDecimal(champs[1], h) && h == hauteur;
}
