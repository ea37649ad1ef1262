#include "Pgm.h"

#include <cstdio>
#include <vector>

#include "Erreurs.h"
#include "FichierSortie.h"
#include "Fichiers.h"
#include "Format.h"
#include "LecteurTexte.h"
#include "Systeme.h"

void EcritPgm(const std::string& nom, int32_t largeur, int32_t hauteur, const uint8_t* pixels) {
    if (largeur < 1 || hauteur < 1)
        throw EErreur("Image de taille " + FormatEntier(largeur) + " x " + FormatEntier(hauteur) +
                      " impossible à écrire dans " + nom);
    // The extractor reads it back.
    TFichierAtomique f(nom, TDroitsRemplacement::ProprietaireLitEtEcrit);
    f.Ecrit("P5\n" + FormatEntier(largeur) + " " + FormatEntier(hauteur) + "\n255\n");
    f.Ecrit(pixels, static_cast<size_t>(largeur) * static_cast<size_t>(hauteur));
    f.Valide();
}

namespace {
// Longest run of kept header bytes worth reading: a real header is a few dozen bytes.
constexpr size_t EnteteMax = 4096;

bool Blanc(int c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Skips a "#" comment up to its line end, which it returns.
int SauteCommentaire(std::FILE* f, int c) {
    while (c != '\n' && c != '\r' && c != EOF)
        c = std::fgetc(f);
    return c;
}

// Where the pixels of a "P5" file of `taille` bytes begin, as the extractor reads its header: after "P5",
// three decimal fields each preceded by blanks or "#" comments, then one blank (a comment there runs to
// its line end); a CR LF counts as one line end when the pixels still fit after it. -1 when the header
// has not that form.
int64_t DebutPixels(std::FILE* f, int64_t taille, uint64_t pixels) {
    if (std::fseek(f, 2, SEEK_SET) != 0)
        return -1;
    for (int champ = 0; champ < 3; ++champ) {
        int c = std::fgetc(f);
        bool separe = false;
        while (c == '#' || Blanc(c)) {
            separe = true;
            c = c == '#' ? SauteCommentaire(f, c) : std::fgetc(f);
        }
        if (!separe || c < '0' || c > '9')
            return -1;
        while (c >= '0' && c <= '9')
            c = std::fgetc(f);
        if (champ < 2) {
            if (!Blanc(c) && c != '#')
                return -1;
            std::ungetc(c, f);
            continue;
        }
        if (c == '#')
            c = SauteCommentaire(f, c);
        if (!Blanc(c))
            return -1;
        int64_t debut = std::ftell(f);
        if (c == '\r' && std::fgetc(f) == '\n' && taille - (debut + 1) >= static_cast<int64_t>(pixels))
            ++debut;
        return debut;
    }
    return -1;
}
} // namespace

bool PgmReutilisable(const std::string& nom, int32_t largeur, int32_t hauteur) {
    // A pipe or a device under that name is not reused: the run's own file replaces it.
    const TOuvertureLecture o = OuvreLectureOrdinaire(nom);
    if (o.Fd < 0)
        return false;
    TFichierC f(FluxDescripteur(o.Fd, "rb"));
    if (!f) {
        FermeDescripteur(o.Fd);
        return false;
    }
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
    if (champs.size() < 2 || !LitDecimal(champs[1], h) || h != hauteur)
        return false;
    // Pixels cut short, or followed by anything, would be refused by the extractor in every later run.
    const uint64_t pixels = static_cast<uint64_t>(l) * static_cast<uint64_t>(h);
    const int64_t debut = DebutPixels(f.get(), o.Taille, pixels);
    return debut > 0 && static_cast<uint64_t>(o.Taille - debut) == pixels;
}
