#include "Traducteur.h"

#include <cstring>
#include <fstream>
#include <optional>
#include <unordered_map>
#include <vector>

#include "Ressources.h"

namespace {

// A translation of the program's few texts is small; a larger file is not one of ours.
constexpr std::streamoff TailleMaxiPo = 16 * 1024 * 1024;

// "fr_FR.UTF-8@euro" -> "fr_FR"; the "C" and "POSIX" locales name no language.
std::string CodeLangue(const std::string& valeur) {
    std::string code = valeur.substr(0, valeur.find_first_of(".@"));
    if (code == "C" || code == "POSIX")
        return "";
    return code;
}

// Only plain codes make a file name: no path separators or dots from the command line.
bool CodeValide(const std::string& code) {
    if (code.empty())
        return false;
    for (const char c : code)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
              c == '-'))
            return false;
    return true;
}

std::optional<std::string> LitFichier(const std::string& nom) {
    std::ifstream f(nom, std::ios::binary);
    if (!f)
        return std::nullopt;
    f.seekg(0, std::ios::end);
    const std::streamoff taille = f.tellg();
    if (taille < 0 || taille > TailleMaxiPo)
        return std::nullopt;
    f.seekg(0, std::ios::beg);
    std::string contenu(static_cast<size_t>(taille), '\0');
    if (!f.read(contenu.data(), taille))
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

// The placeholders of a printf-like text, widths and precisions left out: "%8d (%s)" -> "d s".
std::string Signature(const std::string& texte) {
    std::string r;
    for (size_t i = 0; i < texte.size(); ++i) {
        if (texte[i] != '%')
            continue;
        if (i + 1 < texte.size() && texte[i + 1] == '%') {
            ++i;
            continue;
        }
        size_t j = i + 1;
        while (j < texte.size() && std::strchr("-+ #0123456789.", texte[j]) != nullptr)
            ++j;
        std::string marque;
        while (j < texte.size() && texte[j] == '*') { // "*" takes an argument of its own
            marque += '*';
            ++j;
            while (j < texte.size() && std::strchr(".0123456789", texte[j]) != nullptr)
                ++j;
        }
        marque += j < texte.size() ? texte[j] : '$';
        r += marque + ' ';
        i = j;
    }
    return r;
}

struct TEntree {
    std::string Id, Str;
    bool Id_vu = false;
    bool Floue = false;
    bool Plurielle = false;
    bool Cassee = false;
};

// msgid -> msgstr of the usable entries of a .po text.
std::unordered_map<std::string, std::string> LitPo(const std::string& contenu) {
    std::unordered_map<std::string, std::string> traductions;
    TEntree e;
    std::string* champ = nullptr; // what a continuation string adds to
    auto termine = [&] {
        if (e.Id_vu && !e.Cassee && !e.Floue && !e.Plurielle && !e.Id.empty() && !e.Str.empty() &&
            Signature(e.Id) == Signature(e.Str))
            traductions[e.Id] = e.Str;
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
    return traductions;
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
        if (trouve && !CodeLangue(valeur).empty())
            return CodeLangue(valeur);
    }
    return lang_env != nullptr ? CodeLangue(lang_env) : "";
}

bool ChargeTraduction(const std::string& dossierExe, const std::string& langue) {
    const std::string code = CodeLangue(langue);
    if (!CodeValide(code))
        return false;
    std::string dossier = dossierExe.empty() ? "." : dossierExe;
    if (dossier.back() != '/' && dossier.back() != '\\')
        dossier += '/';
    dossier += "languages/";

    std::vector<std::string> noms = {dossier + "ligapt." + code + ".po"};
    if (code.size() > 2)
        noms.push_back(dossier + "ligapt." + code.substr(0, 2) + ".po");
    for (const auto& nom : noms) {
        const auto contenu = LitFichier(nom);
        if (!contenu)
            continue;
        const auto traductions = LitPo(*contenu);
        for (std::string* texte : ToutesLesRessources()) {
            const auto t = traductions.find(*texte);
            if (t != traductions.end())
                *texte = t->second;
        }
        return true;
    }
    return false;
}
