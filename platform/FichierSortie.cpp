#include "FichierSortie.h"

#include <atomic>
#include <cerrno>

#include <unistd.h>

#include "Erreurs.h"
#include "Systeme.h"

TFichierSortie::~TFichierSortie() {
    if (F)
        std::fclose(F);
}

void TFichierSortie::Echec(const char* action) {
    const int err = errno;
    throw EFichier(MessageSysteme(action, NomF, err ? err : EIO), NomF);
}

void TFichierSortie::Cree(const std::string& nom) {
    Ferme();
    NomF = nom;
    F = std::fopen(nom.c_str(), ModeEcritureBinaire);
    if (!F)
        Echec("Impossible de créer le fichier");
}

void TFichierSortie::Ecrit(const std::string& texte) {
    if (!F) {
        errno = EBADF;
        Echec("Écriture impossible dans le fichier");
    }
    if (!texte.empty() && std::fwrite(texte.data(), 1, texte.size(), F) != texte.size())
        Echec("Erreur d'écriture dans le fichier");
}

void TFichierSortie::Vide() {
    if (F && std::fflush(F) != 0)
        Echec("Erreur d'écriture dans le fichier");
}

void TFichierSortie::Ferme() {
    if (!F)
        return;
    std::FILE* f = F;
    F = nullptr;
    const bool erreur = std::fflush(f) != 0 || std::ferror(f);
    const int err = errno;
    const bool fermeture = std::fclose(f) != 0;
    if (erreur || fermeture) {
        errno = erreur ? err : errno;
        Echec("Erreur d'écriture dans le fichier");
    }
}

TFichierAtomique::TFichierAtomique(std::string nom) : NomF(std::move(nom)) {
    static std::atomic<unsigned> compteur{0};
    NomTemp = NomF + ".tmp" + std::to_string(::getpid()) + "-" + std::to_string(compteur++);
    F = std::fopen(NomTemp.c_str(), ModeEcritureBinaire);
    if (!F) {
        const int err = errno;
        throw EFichier(MessageSysteme("Impossible de créer le fichier", NomF, err), NomF);
    }
}

TFichierAtomique::~TFichierAtomique() {
    if (F) {
        std::fclose(F);
        std::remove(NomTemp.c_str());
    }
}

void TFichierAtomique::Echec(const char* action) {
    const int err = errno ? errno : EIO;
    if (F) {
        std::fclose(F);
        F = nullptr;
    }
    std::remove(NomTemp.c_str());
    throw EFichier(MessageSysteme(action, NomF, err), NomF);
}

void TFichierAtomique::Ecrit(const std::string& texte) {
    Ecrit(texte.data(), texte.size());
}

void TFichierAtomique::Ecrit(const void* donnees, size_t taille) {
    if (!F) {
        errno = EBADF;
        Echec("Écriture impossible dans le fichier");
    }
    if (taille && std::fwrite(donnees, 1, taille, F) != taille)
        Echec("Erreur d'écriture dans le fichier");
}

void TFichierAtomique::Valide() {
    if (!F) {
        errno = EBADF;
        Echec("Écriture impossible dans le fichier");
    }
    if (std::fflush(F) != 0 || std::ferror(F))
        Echec("Erreur d'écriture dans le fichier");
    std::FILE* f = F;
    F = nullptr;
    if (std::fclose(f) != 0) {
        const int err = errno;
        std::remove(NomTemp.c_str());
        throw EFichier(MessageSysteme("Erreur d'écriture dans le fichier", NomF, err), NomF);
    }
    if (RemplaceFichier(NomTemp, NomF) != 0) {
        const int err = errno;
        std::remove(NomTemp.c_str());
        throw EFichier(MessageSysteme("Impossible de remplacer le fichier", NomF, err), NomF);
    }
}
