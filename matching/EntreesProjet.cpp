/*
 * Keeps a run from writing over its own files. TEntreesProjet indexes the project's inputs by file
 * identity, and Conflit tells whether a destination is one of them. TDestinations takes derived
 * files one at a time. It keys each by identity when the file exists and by resolved path
 * otherwise, and it reports the first earlier file that a new one reaches. ConflitRapport uses
 * both checks for the report, across both kinds of run.
 */
#include "EntreesProjet.h"

#include <filesystem>
#include <system_error>
#include <utility>

#include "NomFichier.h"

TDestination Destination(const std::string& nom) {
    TDestination d;
    d.Cible = ResoutEcriture(nom);
    // Identite is meaningful only when Existe is true; Conflit and TDestinations::Ajoute both test
    // Existe first.
    d.Existe = IdentiteFichier(nom, d.Identite);
    return d;
}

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
    // A name with no identity, such as a missing file, is left out because it can conflict with
    // nothing, yet it stays in Vus. When two names reach one file, emplace keeps the first
    // description.
    if (IdentiteFichier(nom, identite))
        Entrees.emplace(identite, std::move(description));
}

std::string TEntreesProjet::Conflit(const TDestination& destination, const std::string& nom,
                                    const std::string& role) const {
    // A destination with nothing there yet cannot be an input.
    if (!destination.Existe)
        return {};
    const auto it = Entrees.find(destination.Identite);
    if (it == Entrees.end())
        return {};
    return "le fichier " + nom + " (" + role + ") est aussi " + it->second;
}

std::string TDestinations::Chemin(const std::string& cible) {
    namespace fs = std::filesystem;
    const fs::path p(cible);
    const std::string dossier = p.parent_path().string();
    // Dossiers caches each folder as written, so files in the same folder, such as a photograph's
    // .pgm and .key, resolve their folder once.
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
    // Only the folder is made canonical and the file name is appended as is, so "img/../img/x.key"
    // and "img/x.key" give one key.
    return (fs::path(it->second) / p.filename()).string();
}

std::string TDestinations::Ajoute(const TDestination& destination, const std::string& description) {
    // The two maps are separate: an existing file is compared only with existing files, and a path
    // to be created only with other such paths.
    if (destination.Existe) {
        const auto [it, nouveau] = Fichiers.emplace(destination.Identite, description);
        return nouveau ? std::string() : it->second;
    }
    const auto [it, nouveau] = Chemins.emplace(Chemin(destination.Cible.Chemin), description);
    return nouveau ? std::string() : it->second;
}

std::vector<TFichierDerive> FichiersDerives(const TEtat& etat, const std::string& suffixe) {
    std::vector<TFichierDerive> derives;
    // Two entries per photograph plus the tie-point file.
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

TFichierDerive Rapport(const std::string& nom) {
    return {nom, "rapport", TSorteDerive::Rapport, nullptr};
}

TFichierDerive TableauDAssemblage(const TEtat& etat) {
    return {etat.NomTas, "tableau d'assemblage", TSorteDerive::Tableau, nullptr};
}

std::string ConflitRapport(const TEtat& etat, const std::string& rapport) {
    // The report is opened before the kind of run is chosen: the files of both kinds count.
    std::vector<TFichierDerive> derives = FichiersDerives(etat, "");
    for (TFichierDerive& d : FichiersDerives(etat, "-TA"))
        derives.push_back(std::move(d));
    derives.push_back(TableauDAssemblage(etat));
    const TFichierDerive fichier = Rapport(rapport);
    const TDestination destination = Destination(rapport);
    const std::string entree = TEntreesProjet(etat).Conflit(destination, rapport, fichier.Role);
    // A conflict with an input is reported first, in the input's own wording.
    if (!entree.empty() || destination.Cible.Chemin.empty())
        return entree; // a report that cannot be written is refused by its opening, which says why
    TDestinations destinations;
    // Derived files that cannot be written are skipped, and clashes among the derived files are
    // ignored here because only the report's own result is used. Adding the report last makes that
    // result name the first derived file it reaches.
    for (const TFichierDerive& d : derives) {
        const TDestination ailleurs = Destination(d.Nom);
        if (!ailleurs.Cible.Chemin.empty())
            destinations.Ajoute(ailleurs, d.Designation());
    }
    const std::string autre = destinations.Ajoute(destination, fichier.Designation());
    // For example, "le fichier r.txt (rapport) est aussi le fichier p-match.cvn (points de
    // liaison)".
    return autre.empty() ? autre : fichier.Designation() + " est aussi " + autre;
}
