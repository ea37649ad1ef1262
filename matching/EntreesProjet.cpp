#include "EntreesProjet.h"

#include <utility>

TEntreesProjet::TEntreesProjet(const TEtat& etat) {
    Ajoute(etat.NomCvn, "le projet " + etat.NomCvn);
    Ajoute(etat.NomPoints, "le fichier de points " + etat.NomPoints);
    for (const TEntreePhoto& entree : etat.ListePhotos) {
        const TPhoto& photo = *entree.Photo;
        Ajoute(photo.Nom, "la photo " + photo.Nom);
        Ajoute(photo.FichierCamera, "le fichier caméra " + photo.FichierCamera + " de la photo " + photo.Nom);
    }
}

void TEntreesProjet::Ajoute(const std::string& nom, std::string description) {
    // One camera file usually serves every photograph: it is looked at once, and its first description
    // stays.
    if (!Vus.insert(nom).second)
        return;
    TIdentiteFichier identite;
    if (IdentiteFichier(nom, identite))
        Entrees.emplace(identite, std::move(description));
}

std::string TEntreesProjet::Conflit(const std::string& nom, const std::string& role) const {
    TIdentiteFichier identite;
    if (!IdentiteFichier(nom, identite))
        return {};
    const auto it = Entrees.find(identite);
    if (it == Entrees.end())
        return {};
    return "le fichier " + nom + " (" + role + ") est aussi " + it->second;
}
