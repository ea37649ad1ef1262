#include "EntreesProjet.h"

#include <filesystem>
#include <system_error>
#include <utility>

#include "NomFichier.h"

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
    const bool existe = IdentiteFichier(nom, identite);
    return Conflit(existe, identite, nom, role);
}

std::string TEntreesProjet::Conflit(bool existe, const TIdentiteFichier& identite, const std::string& nom,
                                    const std::string& role) const {
    if (!existe)
        return {};
    const auto it = Entrees.find(identite);
    if (it == Entrees.end())
        return {};
    return "le fichier " + nom + " (" + role + ") est aussi " + it->second;
}

std::string TDestinations::Chemin(const std::string& cible) {
    namespace fs = std::filesystem;
    const fs::path p(cible);
    const std::string dossier = p.parent_path().string();
    auto it = Dossiers.find(dossier);
    if (it == Dossiers.end()) {
        // The folder by its one canonical path, whatever links or ".." lead to it; a folder that does not
        // exist by its absolute path, as written.
        std::error_code ec;
        fs::path canonique = fs::canonical(dossier.empty() ? fs::path(".") : fs::path(dossier), ec);
        if (ec)
            canonique =
                fs::absolute(dossier.empty() ? fs::path(".") : fs::path(dossier), ec).lexically_normal();
        it = Dossiers.emplace(dossier, canonique.string()).first;
    }
    return (fs::path(it->second) / p.filename()).string();
}

std::string TDestinations::Ajoute(const std::string& cible, bool existe, const TIdentiteFichier& identite,
                                  const std::string& description) {
    if (existe) {
        const auto [it, nouveau] = Fichiers.emplace(identite, description);
        return nouveau ? std::string() : it->second;
    }
    const auto [it, nouveau] = Chemins.emplace(Chemin(cible), description);
    return nouveau ? std::string() : it->second;
}

std::vector<TFichierDerive> FichiersDerives(const TEtat& etat, const std::string& suffixe) {
    std::vector<TFichierDerive> derives;
    derives.reserve(2 * etat.ListePhotos.size() + 1);
    for (const TEntreePhoto& entree : etat.ListePhotos) {
        const TPhoto& photo = *entree.Photo;
        derives.push_back({NomFichier(photo.Nom, ".pgm", suffixe), "image réduite de la photo " + photo.Nom,
                           TSorteDerive::ImageReduite, &photo});
        derives.push_back({NomFichier(photo.Nom, ".key", suffixe),
                           "points d'intérêt de la photo " + photo.Nom, TSorteDerive::Cles, &photo});
    }
    derives.push_back(
        {NomFichier(etat.NomCvn, "-match.cvn", suffixe), "points de liaison", TSorteDerive::Points, nullptr});
    return derives;
}

std::string AjouteDestination(TDestinations& destinations, const std::string& nom, const std::string& role) {
    const TCibleEcriture cible = ResoutEcriture(nom);
    if (cible.Chemin.empty())
        return {};
    TIdentiteFichier identite;
    const bool existe = IdentiteFichier(nom, identite);
    return destinations.Ajoute(cible.Chemin, existe, identite, "le fichier " + nom + " (" + role + ")");
}

std::string ConflitRapport(const TEtat& etat, const std::string& rapport) {
    const std::string entree = TEntreesProjet(etat).Conflit(rapport, "rapport");
    if (!entree.empty())
        return entree;
    // The report is opened before the kind of run is chosen: the files of both kinds count.
    TDestinations destinations;
    for (const char* suffixe : {"", "-TA"})
        for (const TFichierDerive& d : FichiersDerives(etat, suffixe))
            AjouteDestination(destinations, d.Nom, d.Role);
    AjouteDestination(destinations, etat.NomTas, "tableau d'assemblage");
    const std::string autre = AjouteDestination(destinations, rapport, "rapport");
    if (autre.empty())
        return {};
    return "le fichier " + rapport + " (rapport) est aussi " + autre;
}
