#pragma once
// The files a project reads (its photographs, the project file, its points and camera files), known by
// their identity in the file system, so that nothing the tool writes replaces one of them, whatever
// name leads to it: the same name, a hard link, a symbolic link.
#include <map>
#include <string>
#include <unordered_set>
#include <vector>

#include "Fichiers.h"
#include "ligaptmain.h"

// Where writing a name goes (ResoutEcriture: its links followed), and what is there now.
struct TDestination {
    TCibleEcriture Cible;
    bool Existe = false; // something is there, known by Identite
    TIdentiteFichier Identite;
};
TDestination Destination(const std::string& nom);

class TEntreesProjet {
public:
    // The inputs of the project as `etat` names them, relative to the current directory.
    explicit TEntreesProjet(const TEtat& etat);

    // "" when the file `nom`, which leads to `destination`, is none of the inputs (a file that does not
    // exist yet is none); otherwise "le fichier <nom> (<role>) est aussi <the input, named>", for the
    // caller's refusal.
    std::string Conflit(const TDestination& destination, const std::string& nom,
                        const std::string& role) const;

private:
    void Ajoute(const std::string& nom, std::string description);
    std::map<TIdentiteFichier, std::string> Entrees;
    std::unordered_set<std::string> Vus; // names already looked at
};

// The files one run derives (reduced images, keypoint files, outputs), known by what writing each of them
// reaches: the file there, by its identity, or, where nothing is yet, the path where it would be created,
// its links followed (a dangling link counts by the name it points to). Two derived files that reach one
// file would write over each other, or read each other's content as their own.
class TDestinations {
public:
    // `destination`: one that may be written (Cible.Chemin not empty). "" when it reaches none of the
    // files added before; otherwise the description given with the first one that it reaches.
    std::string Ajoute(const TDestination& destination, const std::string& description);

private:
    std::string Chemin(const std::string& cible);
    std::map<TIdentiteFichier, std::string> Fichiers;
    std::map<std::string, std::string> Chemins;
    std::map<std::string, std::string> Dossiers; // as written -> canonical, each looked up once
};

// A file that a run derives from the project, as refusals name it.
enum class TSorteDerive { ImageReduite, Cles, Points, Rapport, Tableau };
struct TFichierDerive {
    std::string Nom;
    std::string Role; // "image réduite de la photo P", "points d'intérêt de la photo P", "rapport", ...
    TSorteDerive Sorte;
    const TPhoto* Photo; // that of a reduced image or a keypoint file, else null
    // "le fichier <Nom> (<Role>)"
    std::string Designation() const { return "le fichier " + Nom + " (" + Role + ")"; }
};
// Those of a run whose files carry `suffixe`: each photograph's reduced image and keypoint file, in
// project order, then the tie-point file. The report and the assembly table are named apart.
std::vector<TFichierDerive> FichiersDerives(const TEtat& etat, const std::string& suffixe);
TFichierDerive Rapport(const std::string& nom);
TFichierDerive TableauDAssemblage(const TEtat& etat);

// Why creating, and so emptying, the report `rapport` would destroy another file of the project ("" when
// it would not): it is one of the project's inputs, or a file that either kind of run writes or reads
// (tie-point files, assembly table, reduced images and keypoint files, with and without "-TA"), whatever
// name or link leads there.
std::string ConflitRapport(const TEtat& etat, const std::string& rapport);
