#pragma once
// A fresh folder under the system's temporary folder, removed with everything in it at the end of the
// test; the writing of small files into it, and the reading of what it holds.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <stdexcept>
#include <string>

#include "CreeDossier.h"

class TDossierTemporaire {
public:
    TDossierTemporaire() : Chemin(CreeDossierTemporaire("ligapt")) {}
    ~TDossierTemporaire() {
        std::error_code ec;
        std::filesystem::remove_all(Chemin, ec);
    }
    TDossierTemporaire(const TDossierTemporaire&) = delete;
    TDossierTemporaire& operator=(const TDossierTemporaire&) = delete;

    // Absolute path of `nom` inside the folder.
    std::string operator/(const std::string& nom) const { return (Chemin / nom).string(); }

    // Writes `contenu` byte for byte into `nom` (folders created as needed); returns its absolute path.
    std::string Ecrit(const std::string& nom, const std::string& contenu) const {
        const std::filesystem::path p = Chemin / nom;
        std::filesystem::create_directories(p.parent_path());
        std::FILE* f = std::fopen(p.string().c_str(), "wb");
        const bool ok = f && std::fwrite(contenu.data(), 1, contenu.size(), f) == contenu.size();
        if (!f || (std::fclose(f) != 0) || !ok)
            throw std::runtime_error("écriture de " + p.string());
        return p.string();
    }

    std::filesystem::path Chemin;
};

// The whole content of a file ("" when it cannot be read).
inline std::string LitFichier(const std::string& nom) {
    std::string r;
    std::FILE* f = std::fopen(nom.c_str(), "rb");
    if (!f)
        return r;
    char tampon[65536];
    size_t n;
    while ((n = std::fread(tampon, 1, sizeof tampon, f)) > 0)
        r.append(tampon, n);
    std::fclose(f);
    return r;
}

// The names of what a folder holds, files and folders alike.
inline std::set<std::string> Contenu(const std::filesystem::path& dossier) {
    std::set<std::string> noms;
    for (const auto& e : std::filesystem::directory_iterator(dossier))
        noms.insert(e.path().filename().string());
    return noms;
}
