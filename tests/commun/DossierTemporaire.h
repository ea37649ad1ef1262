#pragma once
// A fresh folder under the system's temporary folder, removed with everything in it at the end of the
// test; and the writing of small files into it.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

class TDossierTemporaire {
public:
    TDossierTemporaire() {
        std::string modele = (std::filesystem::temp_directory_path() / "ligapt-XXXXXX").string();
        if (!::mkdtemp(modele.data()))
            throw std::runtime_error("mkdtemp");
        Chemin = modele;
    }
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
        std::FILE* f = std::fopen(p.c_str(), "wb");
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
