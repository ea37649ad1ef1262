#include "Traducteur.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Fichiers.h"
#include "Format.h"
#include "Ressources.h"
#include "Systeme.h"

namespace {

// A translation of the program's few texts is small; a larger file is not one of ours.
constexpr int64_t TailleMaxiPo = 16 * 1024 * 1024;

// "fr_FR.UTF-8@euro" -> "fr_FR"; the "C" and "POSIX" locales name no language.
std::string CodeLangue(const std::string& valeur) {
    std::string code = valeur.substr(0, valeur.find_first_of(".@"));
    if (code == "C" || code == "POSIX")
        return "";
    return code;
}

// Nothing when it is no regular file (a pipe would hold the start for ever), too large or unreadable:
// such a translation is ignored, like a damaged one.
std::optional<std::string> LitFichier(const std::string& nom) {
    const TOuvertureLecture o = OuvreLectureOrdinaire(nom);
    if (o.Fd < 0)
        return std::nullopt;
    const TDescripteur f(o.Fd);
    if (o.Taille > TailleMaxiPo)
        return std::nullopt;
    std::string contenu(static_cast<size_t>(o.Taille), '\0');
    if (LitDescripteur(f.Get(), contenu.data(), contenu.size()) != o.Taille)
        return std::nullopt;
    return contenu;
}

// A quoted string of the .po syntax, with its C escapes; nullopt when it is not one.
std::optional<std::string> ChaineCitee(const std::string& ligne, size_t debut) {
    size_t i = ligne.find_first_not_of(" \t", debut);
    if (i == std::string::npos || ligne[i] != '"')
        return std::nullopt;
    std::string r;
    for (++i; i < ligne.size(); ++i) {
        const char c = ligne[i];
        if (c == '"')
            return ligne.find_first_not_of(" \t", i + 1) == std::string::npos ? std::optional(r)
                                                                              : std::nullopt;
        if (c != '\\') {
            r += c;
            continue;
        }
        if (++i == ligne.size())
            return std::nullopt;
        switch (ligne[i]) {
        case 'n':
            r += '\n';
            break;
        case 't':
            r += '\t';
            break;
        case 'r':
            r += '\r';
            break;
        case 'a':
            r += '\a';
            break;
        case 'b':
            r += '\b';
            break;
        case 'f':
            r += '\f';
            break;
        case 'v':
            r += '\v';
            break;
        case '"':
        case '\\':
        case '\'':
        case '?':
            r += ligne[i];
            break;
        default:
            return std::nullopt;
        }
    }
    return std::nullopt; // no closing quote
}

// The translations that a catalogue gives the program's texts, keyed by their French originals. Only
// the program's texts are kept, so that a large or hostile catalogue costs nothing beyond its reading.
class TCatalogue {
public:
    TCatalogue() {
        for (const std::string* t : ToutesLesRessources()) {
            const std::string& original = *TexteOriginal(*t);
            Traductions.emplace(original, std::nullopt);
            LongueurMaxi = std::max(LongueurMaxi, original.size());
        }
    }

    // Texts longer than any of the program's are no msgid of ours.
    size_t LongueurMaxiOriginal() const { return LongueurMaxi; }

    // Keeps `traduction` for `original` when that is one of the program's texts and the translation can
    // take its place: not empty, of a sensible length, no NUL, and formatted from the same arguments
    // (when the original is a format at all: a label such as "(%)" is never formatted).
    void Ajoute(std::string_view original, std::string_view traduction) {
        if (original.size() > LongueurMaxi || traduction.empty() ||
            traduction.size() > TailleMaxiTraduction || traduction.find('\0') != std::string_view::npos)
            return;
        const auto t = Traductions.find(original);
        if (t == Traductions.end())
            return;
        const auto attendus = ArgumentsDuFormat(original);
        if (attendus && ArgumentsDuFormat(traduction) != attendus)
            return;
        t->second = std::string(traduction);
    }

    void Applique() const {
        for (std::string* t : ToutesLesRessources()) {
            const auto& traduction = Traductions.at(*TexteOriginal(*t));
            if (traduction)
                *t = *traduction;
        }
    }

private:
    // A translation of one of the program's short texts; a longer one is not one of ours.
    static constexpr size_t TailleMaxiTraduction = 1024;
    // The keys view the originals, which live as long as the program.
    std::unordered_map<std::string_view, std::optional<std::string>> Traductions;
    size_t LongueurMaxi = 0;
};

struct TEntree {
    std::string Id, Str;
    bool Id_vu = false;
    bool Floue = false;
    bool Plurielle = false;
    bool Cassee = false;
};

// The usable entries of a .po text.
void LitPo(const std::string& contenu, TCatalogue& catalogue) {
    TEntree e;
    std::string* champ = nullptr; // what a continuation string adds to
    auto termine = [&] {
        if (e.Id_vu && !e.Cassee && !e.Floue && !e.Plurielle)
            catalogue.Ajoute(e.Id, e.Str);
        e = TEntree{};
        champ = nullptr;
    };
    auto motCle = [](const std::string& ligne, const char* mot) {
        const size_t n = std::strlen(mot);
        return ligne.compare(0, n, mot) == 0 && ligne.size() > n && (ligne[n] == ' ' || ligne[n] == '\t');
    };

    size_t debut = contenu.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    while (debut < contenu.size()) {
        size_t fin = contenu.find('\n', debut);
        if (fin == std::string::npos)
            fin = contenu.size();
        std::string ligne = contenu.substr(debut, fin - debut);
        debut = fin + 1;
        if (!ligne.empty() && ligne.back() == '\r')
            ligne.pop_back();
        const size_t p = ligne.find_first_not_of(" \t");
        ligne = p == std::string::npos ? "" : ligne.substr(p);

        if (ligne.empty()) {
            termine();
        } else if (ligne[0] == '#') {
            if (e.Id_vu)
                termine();
            if (ligne.compare(0, 2, "#,") == 0 && ligne.find("fuzzy") != std::string::npos)
                e.Floue = true;
        } else if (ligne[0] == '"') {
            const auto suite = ChaineCitee(ligne, 0);
            if (!suite)
                e.Cassee = e.Cassee || e.Id_vu;
            else if (champ != nullptr)
                *champ += *suite;
        } else if (motCle(ligne, "msgctxt")) {
            if (e.Id_vu)
                termine();
            champ = nullptr; // the context does not change the lookup by original text
            if (!ChaineCitee(ligne, 7))
                e.Cassee = true;
        } else if (motCle(ligne, "msgid")) {
            if (e.Id_vu)
                termine();
            e.Id_vu = true;
            const auto s = ChaineCitee(ligne, 5);
            e.Cassee = e.Cassee || !s;
            e.Id = s.value_or("");
            champ = &e.Id;
        } else if (motCle(ligne, "msgid_plural") || ligne.compare(0, 7, "msgstr[") == 0) {
            e.Plurielle = true;
            champ = nullptr;
        } else if (motCle(ligne, "msgstr") && e.Id_vu) {
            const auto s = ChaineCitee(ligne, 6);
            e.Cassee = e.Cassee || !s;
            e.Str = s.value_or("");
            champ = &e.Str;
        } else {
            // A line of no known form spoils the entry it is in; outside an entry it is skipped.
            e.Cassee = e.Cassee || e.Id_vu;
            champ = nullptr;
        }
    }
    termine();
}

// A catalogue of the program's few texts is small; a larger one is not ours.
constexpr uint32_t NombreMaxiEntreesMo = 16384;

// A 32-bit word of a .mo file in its byte order; nullopt past the end of the file.
std::optional<uint32_t> Mot(const std::string& contenu, uint64_t position, bool grosBoutiste) {
    if (position > contenu.size() || contenu.size() - position < 4)
        return std::nullopt;
    uint32_t r = 0;
    for (int i = 0; i < 4; ++i) {
        const auto octet =
            static_cast<uint8_t>(contenu[position + static_cast<uint64_t>(grosBoutiste ? i : 3 - i)]);
        r = (r << 8) | octet;
    }
    return r;
}

// The entries of a GNU gettext .mo catalogue: a header (magic number in either byte order, revision,
// entry count, offsets of the originals' and translations' tables), then per entry a length and an
// offset, each string followed by a NUL. False when the file is damaged: a header, table or string
// outside the file, or an unknown magic number or revision. Only what lies within the file is read.
bool LitMo(const std::string& contenu, TCatalogue& catalogue) {
    constexpr uint32_t Magique = 0x950412de;
    const auto magique = Mot(contenu, 0, false);
    if (!magique || (*magique != Magique && *magique != __builtin_bswap32(Magique)))
        return false;
    const bool grosBoutiste = *magique != Magique;
    const auto revision = Mot(contenu, 4, grosBoutiste);
    const auto nombre = Mot(contenu, 8, grosBoutiste);
    const auto tableOriginaux = Mot(contenu, 12, grosBoutiste);
    const auto tableTraductions = Mot(contenu, 16, grosBoutiste);
    if (!revision || !nombre || !tableOriginaux || !tableTraductions || (*revision >> 16) > 1)
        return false;
    // Both tables within the file before any entry is read; a catalogue of our few texts is small.
    if (*nombre > NombreMaxiEntreesMo)
        return false;
    const uint64_t tailleTable = uint64_t{*nombre} * 8;
    if (uint64_t{*tableOriginaux} + tailleTable > contenu.size() ||
        uint64_t{*tableTraductions} + tailleTable > contenu.size())
        return false;

    // The string of a table entry, its NUL within the file too.
    auto chaine = [&](uint32_t table, uint32_t i) -> std::optional<std::string_view> {
        const uint64_t entree = uint64_t{table} + uint64_t{i} * 8;
        const auto longueur = Mot(contenu, entree, grosBoutiste);
        const auto position = Mot(contenu, entree + 4, grosBoutiste);
        if (!longueur || !position || uint64_t{*position} + *longueur >= contenu.size() ||
            contenu[uint64_t{*position} + *longueur] != '\0')
            return std::nullopt;
        return std::string_view(contenu).substr(*position, *longueur);
    };
    for (uint32_t i = 0; i < *nombre; ++i) {
        auto id = chaine(*tableOriginaux, i);
        const auto str = chaine(*tableTraductions, i);
        if (!id || !str)
            return false;
        // "context" EOT "msgid": the context does not change the lookup by original text. Contexts
        // hold no EOT, so the last one within reach of the program's longest text is the separator.
        const size_t portee = catalogue.LongueurMaxiOriginal() + 1;
        const size_t debut = id->size() > portee ? id->size() - portee : 0;
        const size_t eot = id->substr(debut).rfind('\x04');
        if (eot != std::string_view::npos)
            id->remove_prefix(debut + eot + 1);
        // Plural entries ("msgid" NUL "msgid_plural") match no text of ours.
        catalogue.Ajoute(*id, *str);
    }
    return true;
}

} // namespace

std::string LangueDemandee(int argc, char** argv, const char* lang_env) {
    for (int i = 1; i < argc && argv[i] != nullptr; ++i) {
        const std::string a = argv[i];
        std::string valeur;
        bool trouve = false;
        for (const char* option : {"--lang", "--LANG", "-l"}) {
            const std::string o = option;
            if (a == o && i + 1 < argc && argv[i + 1] != nullptr) {
                valeur = argv[i + 1];
                trouve = true;
            } else if (a.compare(0, o.size() + 1, o + "=") == 0) {
                valeur = a.substr(o.size() + 1);
                trouve = true;
            }
        }
        if (trouve && CodeLangueValide(CodeLangue(valeur)))
            return CodeLangue(valeur);
    }
    const std::string code = lang_env != nullptr ? CodeLangue(lang_env) : "";
    return CodeLangueValide(code) ? code : "";
}

bool CodeLangueValide(const std::string& code) {
    if (code.empty())
        return false;
    for (const char c : code)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
              c == '-'))
            return false;
    return true;
}

bool ChargeTraduction(const std::string& dossierExe, const std::string& langue) {
    // A translation is optional: whatever goes wrong while reading one leaves the French texts.
    try {
        const std::string code = CodeLangue(langue);
        if (!CodeLangueValide(code))
            return false;
        std::string dossier = dossierExe.empty() ? "." : dossierExe;
        if (dossier.back() != '/' && dossier.back() != '\\')
            dossier += '/';
        dossier += "languages/ligapt.";

        std::vector<std::string> codes = {code};
        if (code.size() > 2)
            codes.push_back(code.substr(0, 2));
        for (const auto& c : codes) {
            if (const auto po = LitFichier(dossier + c + ".po")) {
                TCatalogue catalogue;
                LitPo(*po, catalogue);
                catalogue.Applique();
                return true;
            }
            if (const auto mo = LitFichier(dossier + c + ".mo")) {
                TCatalogue catalogue;
                if (LitMo(*mo, catalogue)) {
                    catalogue.Applique();
                    return true;
                }
            }
        }
    } catch (const std::exception&) {
    }
    return false;
}
