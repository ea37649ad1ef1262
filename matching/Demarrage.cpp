/*
 * Derives the extractor's and the help file's paths from the executable's folder, using the
 * platform's delimiter and extension, and checks at start that the extractor exists, reporting its
 * absence through the caller's box.
 */
#include "Demarrage.h"

#include "Fichiers.h"
#include "Format.h"
#include "MatchPhoto.h"
#include "NomFichier.h"
#include "Ressources.h"

namespace {
#if defined(_WIN32)
constexpr const char* Delimiteur = "\\";
constexpr const char* ExtensionExtracteur = ".exe";
#else
constexpr const char* Delimiteur = "/";
constexpr const char* ExtensionExtracteur = ".LINUX";
#endif

} // namespace

std::string CheminExtracteur(const std::string& cheminExecutable) {
    return ChangeExtension(PartieDossier(cheminExecutable) + Delimiteur + "Siftpp_kwz", ExtensionExtracteur);
}

std::string CheminAide(const std::string& cheminExecutable) {
    return PartieDossier(cheminExecutable) + Delimiteur + "corvane.chm";
}

bool VerifieExtracteur(const std::string& cheminExecutable,
                       const std::function<void(const std::string&)>& boite) {
    // NomSift is set before the check, so it holds the looked-for path whether or not the file is
    // found.
    NomSift = CheminExtracteur(cheminExecutable);
    if (FichierExiste(NomSift))
        return true;
    boite(Formate(rsfichierintro, {NomSift}));
    return false;
}
