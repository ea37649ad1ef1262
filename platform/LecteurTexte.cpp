/*
 * Reads text files line by line or number by number through a 64 KiB buffer kept in TImpl.
 * Disponible refills the Pos/Taille window and PasseFinLigne advances the Ligne counter; LitLigne,
 * SauteFinLigne and LitEntier all rely on the two. DecoupeChamps splits a line into fields, and
 * ChampEcrit and EntreGuillemets write fields that the splitter gives back whole, ChampEcrit by
 * running the splitter itself. LitEntierTexte reads the files' integer syntax with base prefixes
 * through BaseEntier and ChiffreEntier, and LitDecimal reads plain decimals, saturating.
 */
#include "LecteurTexte.h"

#include <algorithm>
#include <cerrno>
#include <limits>

#include "Erreurs.h"
#include "Format.h"
#include "SyntaxeEntier.h"
#include "Systeme.h"

namespace {

constexpr size_t TailleTampon = 64 * 1024;
// A run quoted in an error message is cut here: a line of garbage must not make a megabyte-long box.
constexpr size_t LongueurCitation = 40;

// Any byte of code 32 or below counts as blank, NUL and control bytes included.
bool Blanc(unsigned char c) {
    return c <= 32;
}

// The run as it may be shown: control bytes (NUL among them) as "?", and cut when long.
std::string Citation(const std::string& texte) {
    std::string r = texte.substr(0, LongueurCitation);
    for (char& c : r)
        if (static_cast<unsigned char>(c) < 32 || c == 127)
            c = '?';
    if (texte.size() > LongueurCitation)
        r += "...";
    return r;
}

} // namespace

struct TLecteurTexte::TImpl {
    std::string NomF;
    int Fd = -1;
    // The buffer lives inside TImpl, which the constructor allocates on the heap.
    char Tampon[TailleTampon];
    size_t Pos = 0;
    size_t Taille = 0;
    bool FinFichier = false;
    int64_t Ligne = 1;

    ~TImpl() {
        if (Fd >= 0)
            FermeDescripteur(Fd);
    }

    // Refills the buffer when it is used up; false at the end of the file.
    bool Disponible() {
        if (Pos < Taille)
            return true;
        if (FinFichier)
            return false;
        const int64_t n = LitDescripteur(Fd, Tampon, sizeof Tampon);
        if (n < 0) {
            const int err = errno;
            throw EFichier(MessageSysteme("Erreur de lecture du fichier", NomF, err), NomF);
        }
        // Pos and Taille are reset only after a successful read, so a failing read leaves the
        // window as it was.
        Pos = 0;
        Taille = static_cast<size_t>(n);
        if (n == 0) {
            FinFichier = true;
            return false;
        }
        return true;
    }

    // Consumes a line end whose first byte (CR or LF) is at Pos.
    void PasseFinLigne() {
        // A CR that is the last byte of the buffer makes Disponible refill before the LF is
        // checked, so a CRLF split across two reads still counts as one line end. A lone CR is a
        // line end of its own, so CR CR LF counts two.
        const char c = Tampon[Pos++];
        ++Ligne;
        if (c == '\r' && Disponible() && Tampon[Pos] == '\n')
            ++Pos;
    }

    // Moves to the next line end (or the end of the file), appending what it passes to `ligne` when given.
    // Returns true when a line end stands at Pos.
    bool VaFinLigne(std::string* ligne) {
        while (Disponible()) {
            const char* debut = Tampon + Pos;
            const char* fin = Tampon + Taille;
            const char* p = debut;
            while (p != fin && *p != '\n' && *p != '\r')
                ++p;
            if (ligne)
                ligne->append(debut, static_cast<size_t>(p - debut));
            Pos = static_cast<size_t>(p - Tampon);
            // Reaching the buffer's end without a line end refills it and keeps appending, so a
            // line longer than the buffer comes back whole.
            if (p != fin)
                return true;
        }
        return false;
    }
};

TLecteurTexte::TLecteurTexte(const std::string& nom) : Impl(std::make_unique<TImpl>()) {
    Impl->NomF = nom;
    // A device such as /dev/zero would be read for ever, looking for a line end.
    Impl->Fd = OuvreFichierOrdinaire(nom);
}

TLecteurTexte::~TLecteurTexte() = default;

bool TLecteurTexte::Fin() {
    return !Impl->Disponible();
}

std::string TLecteurTexte::LitLigne() {
    std::string ligne;
    // At the end of a file with no final line end, the line number is not advanced.
    if (Impl->VaFinLigne(&ligne))
        Impl->PasseFinLigne();
    return ligne;
}

void TLecteurTexte::SauteFinLigne() {
    if (Impl->VaFinLigne(nullptr))
        Impl->PasseFinLigne();
}

int32_t TLecteurTexte::LitEntier() {
    TImpl& f = *Impl;
    // Line ends go through PasseFinLigne rather than being skipped as blanks, so NumeroLigne stays
    // right.
    for (;;) {
        if (!f.Disponible())
            return 0;
        const char c = f.Tampon[f.Pos];
        if (c == '\n' || c == '\r')
            f.PasseFinLigne();
        else if (Blanc(static_cast<unsigned char>(c)))
            ++f.Pos;
        else
            break;
    }
    // Recorded before the run is read, so the error names the line the run stands on.
    const int64_t ligne = f.Ligne;
    std::string texte;
    // A run can span several buffer refills.
    while (f.Disponible()) {
        const char* debut = f.Tampon + f.Pos;
        const char* fin = f.Tampon + f.Taille;
        const char* p = debut;
        while (p != fin && !Blanc(static_cast<unsigned char>(*p)))
            ++p;
        texte.append(debut, static_cast<size_t>(p - debut));
        f.Pos = static_cast<size_t>(p - f.Tampon);
        if (p != fin)
            break;
    }
    int32_t valeur = 0;
    if (!LitEntierTexte(texte, valeur))
        throw EConversion(Formate("\"%s\" n'est pas un entier valide (fichier %s, ligne %d)",
                                  {Citation(texte), f.NomF, static_cast<long long>(ligne)}));
    return valeur;
}

int64_t TLecteurTexte::NumeroLigne() const {
    return Impl->Ligne;
}

const std::string& TLecteurTexte::Nom() const {
    return Impl->NomF;
}

std::vector<TChamp> DecoupeChamps(const std::string& ligne, std::string_view isoles) {
    std::vector<TChamp> champs;
    const size_t n = ligne.size();
    size_t i = 0;
    auto sauteBlancs = [&] {
        while (i < n && Blanc(static_cast<unsigned char>(ligne[i])))
            ++i;
    };
    auto isole = [&](char c) { return isoles.find(c) != std::string_view::npos; };
    sauteBlancs();
    // A blank line gives no field at all.
    if (i == n)
        return champs;
    for (;;) {
        TChamp champ;
        if (ligne[i] == ',') {
            // Empty field: the comma is read as the separator below.
        } else if (ligne[i] == '"') {
            champ.Guillemets = true;
            ++i;
            while (i < n) {
                if (ligne[i] == '"') {
                    if (i + 1 < n && ligne[i + 1] == '"') {
                        champ.Texte += '"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                // Copies up to the next quote in one piece; with no closing quote the field runs
                // to the end of the line. The text "a""b" in quotes gives a"b.
                const size_t guillemet = std::min(ligne.find('"', i), n);
                champ.Texte.append(ligne, i, guillemet - i);
                i = guillemet;
            }
        } else if (isole(ligne[i])) {
            champ.Texte = ligne[i++];
        } else {
            const size_t debut = i;
            while (i < n && ligne[i] != ',' && !Blanc(static_cast<unsigned char>(ligne[i])) &&
                   !isole(ligne[i]))
                ++i;
            champ.Texte.assign(ligne, debut, i - debut);
        }
        champs.push_back(std::move(champ));
        sauteBlancs();
        if (i == n)
            break;
        // Without a comma the next field starts right here: after blanks, a closing quote or an
        // isolated byte.
        if (ligne[i] == ',') {
            ++i;
            sauteBlancs();
            // A trailing comma adds an empty last field: "a," gives "a" and "".
            if (i == n) {
                champs.emplace_back();
                break;
            }
        }
    }
    return champs;
}

std::vector<std::string> DecoupeChamps(const std::string& ligne) {
    std::vector<std::string> textes;
    for (TChamp& champ : DecoupeChamps(ligne, {}))
        textes.push_back(std::move(champ.Texte));
    return textes;
}

std::string EntreGuillemets(const std::string& texte) {
    std::string r = "\"";
    for (const char c : texte) {
        if (c == '"')
            r += '"';
        r += c;
    }
    r += '"';
    return r;
}

std::string ChampEcrit(const std::string& texte, std::string_view isoles) {
    // Asks the splitter itself, so that the writer can never disagree with the reader.
    const std::vector<TChamp> champs = DecoupeChamps(texte, isoles);
    // "a b" splits into two fields and "" into none, so both come back quoted.
    if (champs.size() == 1 && !champs[0].Guillemets && champs[0].Texte == texte &&
        texte.find_first_of(isoles) == std::string::npos)
        return texte;
    return EntreGuillemets(texte);
}

bool LitEntierTexte(const std::string& texte, int32_t& valeur) {
    const size_t n = texte.size();
    size_t i = 0;
    bool negatif = false;
    bool signe = false;
    if (i < n && (texte[i] == '+' || texte[i] == '-')) {
        negatif = texte[i] == '-';
        signe = true;
        ++i;
    }
    const unsigned base = BaseEntier(texte, i);
    if (i == n)
        return false;
    // Decimal, and any base with a sign: a magnitude up to 2^31. Otherwise: a 32-bit pattern.
    const uint64_t limite = (base == 10 || signe) ? (negatif ? 0x80000000u : 0x7FFFFFFFu) : 0xFFFFFFFFu;
    uint64_t v = 0;
    for (; i < n; ++i) {
        const int chiffre = ChiffreEntier(texte[i], base);
        if (chiffre < 0)
            return false;
        v = v * static_cast<uint64_t>(base) + static_cast<uint64_t>(chiffre);
        // Checked after each digit, so v stays below limite * base + base, far inside 64 bits.
        if (v > limite)
            return false;
    }
    // Negation is done in unsigned arithmetic, which wraps; the cast to int32_t then reads the
    // pattern in two's complement.
    const uint32_t motif =
        static_cast<uint32_t>(negatif ? (0u - static_cast<uint32_t>(v)) : static_cast<uint32_t>(v));
    valeur = static_cast<int32_t>(motif);
    return true;
}

bool LitDecimal(const std::string& texte, int64_t& valeur) {
    constexpr int64_t Maxi = std::numeric_limits<int64_t>::max();
    size_t i = 0;
    bool negatif = false;
    if (i < texte.size() && (texte[i] == '+' || texte[i] == '-'))
        negatif = texte[i++] == '-';
    // A lone sign or an empty text is refused.
    if (i == texte.size())
        return false;
    int64_t v = 0;
    for (; i < texte.size(); ++i) {
        if (texte[i] < '0' || texte[i] > '9')
            return false;
        const int chiffre = texte[i] - '0';
        // Once v would pass Maxi it is held there, and later digits keep it there; a negative
        // result is therefore at least -Maxi, never INT64_MIN.
        v = v > (Maxi - chiffre) / 10 ? Maxi : v * 10 + chiffre;
    }
    valeur = negatif ? -v : v;
    return true;
}

int32_t ValeurEntiere(const std::string& champ) {
    int32_t v = 0;
    // A failed read gives 0, which cannot be told apart from the text "0".
    return LitEntierTexte(champ, v) ? v : 0;
}
