#pragma once
// The files a project reads (its photographs, the project file, its points and camera files), known by
// their identity in the file system, so that nothing the tool writes replaces one of them, whatever
// name leads to it: the same name, a hard link, a symbolic link.
#include <map>
#include <string>
#include <unordered_set>

#include "Fichiers.h"
#include "ligaptmain.h"

class TEntreesProjet {
public:
    // The inputs of the project as `etat` names them, relative to the current directory.
    explicit TEntreesProjet(const TEtat& etat);

    // "" when the file `nom` is none of the inputs (a file that does not exist yet is none); otherwise
    // "le fichier <nom> (<role>) est aussi <the input, named>", for the caller's refusal.
    std::string Conflit(const std::string& nom, const std::string& role) const;

private:
    void Ajoute(const std::string& nom, std::string description);
    std::map<TIdentiteFichier, std::string> Entrees;
    std::unordered_set<std::string> Vus; // names already looked at
};
