// The memory counted as available: the system's, and on Linux what the memory control groups that hold
// the process leave (in a container on a large host MemAvailable is the host's).
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "BudgetMemoire.h"
#include "Fichiers.h"
#include "LecteurTexte.h"
#include "Systeme.h"

#include "SystemeWindows.h"

#if !LIGAPT_WINDOWS
namespace {
// The whole of a small system file; false when it cannot be read. Anything beyond 16 MiB (a mount table
// of a hundred thousand mounts) is not one of them.
bool LitFichierSysteme(const std::string& nom, std::string& texte) {
    const TFichierC f(std::fopen(nom.c_str(), "re"));
    if (!f)
        return false;
    texte.clear();
    char tampon[4096];
    size_t n;
    while ((n = std::fread(tampon, 1, sizeof tampon, f.get())) > 0) {
        texte.append(tampon, n);
        if (texte.size() > (size_t{16} << 20))
            return false;
    }
    return !std::ferror(f.get());
}

std::vector<std::string> Decoupe(const std::string& texte, char separateur) {
    std::vector<std::string> morceaux;
    size_t debut = 0;
    for (;;) {
        const size_t fin = texte.find(separateur, debut);
        morceaux.push_back(texte.substr(debut, fin == std::string::npos ? std::string::npos : fin - debut));
        if (fin == std::string::npos)
            return morceaux;
        debut = fin + 1;
    }
}

// A whole number without sign that fills the text, a line end aside; false for anything else.
bool Entier(const std::string& texte, uint64_t& valeur) {
    const size_t fin = texte.find_last_not_of("\n ");
    int64_t v = 0;
    if (fin == std::string::npos || texte[0] == '+' || texte[0] == '-' ||
        !LitDecimal(texte.substr(0, fin + 1), v))
        return false;
    valeur = static_cast<uint64_t>(v);
    return true;
}

// The number of the line "<cle> <number>[ kB]" of a file of such lines (meminfo, memory.stat).
bool ValeurNommee(const std::string& texte, const std::string& cle, uint64_t& valeur) {
    for (const std::string& ligne : Decoupe(texte, '\n')) {
        const size_t blanc = ligne.find(' ');
        if (blanc == std::string::npos || ligne.compare(0, blanc, cle) != 0)
            continue;
        const size_t debut = ligne.find_first_not_of(' ', blanc);
        std::string nombre = debut == std::string::npos ? std::string() : ligne.substr(debut);
        const bool ko = nombre.size() > 3 && nombre.compare(nombre.size() - 3, 3, " kB") == 0;
        if (ko)
            nombre.resize(nombre.size() - 3);
        if (!Entier(nombre, valeur) || (ko && valeur > UINT64_MAX / 1024))
            return false;
        if (ko)
            valeur *= 1024;
        return true;
    }
    return false;
}

// A path of mountinfo, whose blanks and backslashes are written as octal escapes (\040).
std::string Deprotege(const std::string& champ) {
    std::string r;
    for (size_t i = 0; i < champ.size(); ++i) {
        if (champ[i] == '\\' && i + 3 < champ.size() && champ[i + 1] >= '0' && champ[i + 1] <= '3' &&
            champ[i + 2] >= '0' && champ[i + 2] <= '7' && champ[i + 3] >= '0' && champ[i + 3] <= '7') {
            r += static_cast<char>((champ[i + 1] - '0') * 64 + (champ[i + 2] - '0') * 8 +
                                   (champ[i + 3] - '0'));
            i += 3;
        } else {
            r += champ[i];
        }
    }
    return r;
}

bool Contient(const std::string& liste, const char* element) {
    for (const std::string& e : Decoupe(liste, ','))
        if (e == element)
            return true;
    return false;
}

// Where a control group's files lie: its own folder, and the folder of the hierarchy's mount that shows
// it (the topmost group that can be seen).
struct TDossiersGroupe {
    std::string Groupe;
    std::string Montage;
};

// The mount of the hierarchy whose root holds the group; false when none shows it.
bool DossiersGroupe(const std::string& racine, const std::string& montages, const std::string& groupe,
                    bool v2, TDossiersGroupe& dossiers) {
    for (const std::string& ligne : Decoupe(montages, '\n')) {
        // "<id> <parent> <major:minor> <root> <mount point> <options> [optional fields] - <type> <source>
        // <super options>"
        const std::vector<std::string> champs = Decoupe(ligne, ' ');
        const auto tiret = std::find(champs.begin(), champs.end(), "-");
        if (tiret == champs.end() || tiret - champs.begin() < 6 || champs.end() - tiret < 4)
            continue;
        const std::string& type = *(tiret + 1);
        if (v2 ? type != "cgroup2" : (type != "cgroup" || !Contient(*(tiret + 3), "memory")))
            continue;
        std::string racineMontage = Deprotege(champs[3]);
        while (racineMontage.size() > 1 && racineMontage.back() == '/')
            racineMontage.pop_back();
        std::string dessous;
        if (racineMontage == "/")
            dessous = groupe;
        else if (groupe == racineMontage)
            dessous = "";
        else if (groupe.compare(0, racineMontage.size() + 1, racineMontage + "/") == 0)
            dessous = groupe.substr(racineMontage.size());
        else
            continue;
        dossiers.Montage = racine + Deprotege(champs[4]);
        while (dossiers.Montage.size() > 1 && dossiers.Montage.back() == '/')
            dossiers.Montage.pop_back();
        dossiers.Groupe = dossiers.Montage + dessous;
        while (dossiers.Groupe.size() > dossiers.Montage.size() && dossiers.Groupe.back() == '/')
            dossiers.Groupe.pop_back();
        return true;
    }
    return false;
}

// What a group's limit leaves: its limit less what it uses, its inactive file cache counted as free;
// false when the group has no limit or its files cannot be read.
bool ResteGroupe(const std::string& dossier, bool v2, uint64_t& reste) {
    std::string texte;
    uint64_t limite = 0, usage = 0, cache = 0;
    if (!LitFichierSysteme(dossier + (v2 ? "/memory.max" : "/memory.limit_in_bytes"), texte) ||
        !Entier(texte, limite)) // "max" (v2) included
        return false;
    // v1 says "no limit" with the largest multiple of the page size below 2^63.
    if (!v2 && limite >= (uint64_t{1} << 62))
        return false;
    if (!LitFichierSysteme(dossier + (v2 ? "/memory.current" : "/memory.usage_in_bytes"), texte) ||
        !Entier(texte, usage))
        return false;
    if (!LitFichierSysteme(dossier + "/memory.stat", texte) ||
        !ValeurNommee(texte, v2 ? "inactive_file" : "total_inactive_file", cache))
        cache = 0;
    usage -= std::min(usage, cache);
    // Usage may exceed the limit (a limit lowered below it): nothing is left.
    reste = limite > usage ? limite - usage : 0;
    return true;
}

// The least that the group and its ancestors up to the hierarchy's mount leave; false when none limits.
bool ResteHierarchie(const std::string& racine, const std::string& montages, const std::string& groupe,
                     bool v2, uint64_t& reste) {
    TDossiersGroupe dossiers;
    if (!DossiersGroupe(racine, montages, groupe, v2, dossiers))
        return false;
    bool limite = false;
    std::string d = dossiers.Groupe;
    for (;;) {
        uint64_t r = 0;
        if (ResteGroupe(d, v2, r)) {
            reste = limite ? std::min(reste, r) : r;
            limite = true;
        }
        if (d.size() <= dossiers.Montage.size())
            return limite;
        d.erase(d.find_last_of('/'));
    }
}
} // namespace
#endif

uint64_t MemoireDisponible() {
    return MemoireDisponible("");
}

uint64_t MemoireDisponible([[maybe_unused]] const std::string& racine) {
#if LIGAPT_WINDOWS
    MEMORYSTATUSEX etat{};
    etat.dwLength = sizeof etat;
    return ::GlobalMemoryStatusEx(&etat) ? etat.ullAvailPhys : 0;
#else
    bool connue = false;
    uint64_t disponible = 0;
    std::string texte;
    if (LitFichierSysteme(racine + "/proc/meminfo", texte) &&
        ValeurNommee(texte, "MemAvailable:", disponible))
        connue = true;
    std::string groupes, montages;
    if (LitFichierSysteme(racine + "/proc/self/cgroup", groupes) &&
        LitFichierSysteme(racine + "/proc/self/mountinfo", montages)) {
        // "<hierarchy id>:<controllers>:<path>"; v2 is "0::<path>".
        for (const std::string& ligne : Decoupe(groupes, '\n')) {
            const size_t a = ligne.find(':'), b = a == std::string::npos ? a : ligne.find(':', a + 1);
            if (b == std::string::npos || ligne.size() <= b + 1 || ligne[b + 1] != '/')
                continue;
            const std::string id = ligne.substr(0, a), controleurs = ligne.substr(a + 1, b - a - 1);
            const bool v2 = id == "0" && controleurs.empty();
            if (!v2 && !Contient(controleurs, "memory"))
                continue;
            uint64_t reste = 0;
            if (ResteHierarchie(racine, montages, ligne.substr(b + 1), v2, reste)) {
                disponible = connue ? std::min(disponible, reste) : reste;
                connue = true;
            }
        }
    }
    // 0 says "unknown": memory known to be exhausted is the least that is not.
    return connue ? std::max<uint64_t>(disponible, 1) : 0;
#endif
}
