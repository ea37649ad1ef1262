#pragma once
// Small hand-made projects for the numbering, statistics and output tests: photographs, keys in
// photograph order, a scratch folder made the current directory.
#include <algorithm>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "DossierTemporaire.h"
#include "ligaptmain.h"

// "p0", "p1"... (built by appending: g++ 12 misreads "p" + std::to_string at -O3 as an overlapping copy).
inline std::string NomPhoto(int p) {
    std::string nom = "p";
    nom += std::to_string(p);
    return nom;
}

// Ranges of the keys (held in photograph order) as a loading leaves them.
inline void RecalculePlages(TEtat& etat) {
    etat.IKeys.resize(etat.ListePhotos.size());
    int32_t deb = 0;
    for (size_t p = 0; p < etat.IKeys.size(); ++p) {
        int32_t fin = deb - 1;
        while (static_cast<size_t>(fin) + 1 < etat.Keys.size() &&
               etat.Keys[static_cast<size_t>(fin) + 1].Photo == static_cast<int32_t>(p))
            ++fin;
        etat.IKeys[p] = IKey{deb, fin};
        deb = fin + 1;
    }
}

inline TPhoto& AjoutePhoto(TEtat& etat, const std::string& texte, const std::string& ext = "",
                           int32_t hauteur = 3000) {
    TEntreePhoto entree;
    entree.Texte = texte;
    entree.Photo = std::make_unique<TPhoto>();
    entree.Photo->Nom = texte + ext;
    entree.Photo->Ext = ext;
    entree.Photo->Hauteur = hauteur;
    etat.ListePhotos.push_back(std::move(entree));
    etat.NbPhotos = static_cast<int32_t>(etat.ListePhotos.size());
    RecalculePlages(etat);
    return *etat.ListePhotos.back().Photo;
}

struct TCleFactice {
    int32_t Photo;
    float X = 0;
    float Y = 0;
    float Echelle = 1;
    float Orient = 0;
    int32_t Num = 0;
    bool Ok = false;
};

// Appends a key (photographs in list order) and keeps the ranges in step. Returns its index.
inline int32_t AjouteCle(TEtat& etat, const TCleFactice& c) {
    Key k;
    k.Photo = c.Photo;
    k.X = c.X;
    k.Y = c.Y;
    k.Echelle = c.Echelle;
    k.Orient = c.Orient;
    k.Num = c.Num;
    k.Ok = c.Ok;
    etat.Keys.push_back(std::move(k));
    RecalculePlages(etat);
    const int32_t index = static_cast<int32_t>(etat.Keys.size()) - 1;
    return index;
}

// A fresh folder, made the current directory for the life of the object.
class TDossierSorties : public TDossierTemporaire {
public:
    TDossierSorties() : Ancien(std::filesystem::current_path()) { std::filesystem::current_path(Chemin); }
    ~TDossierSorties() {
        std::error_code e;
        std::filesystem::current_path(Ancien, e);
    }
    std::string Fichier(const std::string& nom) const { return *this / nom; }
    // Names of the files present, sorted.
    std::vector<std::string> Contenu() const {
        std::vector<std::string> r;
        for (const auto& e : std::filesystem::directory_iterator(Chemin))
            r.push_back(e.path().filename().string());
        std::sort(r.begin(), r.end());
        return r;
    }

private:
    std::filesystem::path Ancien;
};
