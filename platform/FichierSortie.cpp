#include "FichierSortie.h"

#include <atomic>
#include <cerrno>

#include <fcntl.h>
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

namespace {

// Folders whose entries cannot be flushed (not readable by us, or a file system without the call): the
// rename is all that can be done there.
bool DossierNonSynchronisable(int err) {
    return err == EACCES || err == EPERM || err == EINVAL || err == EROFS || err == ENOTSUP;
}

} // namespace

TFichierAtomique::TFichierAtomique(std::string nom) : NomF(std::move(nom)) {
    // Through a symbolic link: the link stays and the file it points to is replaced.
    Cible = CibleEcriture(NomF);
    if (Cible.empty()) {
        const int err = errno;
        throw EFichier(MessageSysteme("Impossible de créer le fichier", NomF, err), NomF);
    }
    static std::atomic<unsigned> compteur{0};
    NomTemp = Cible + ".tmp" + std::to_string(::getpid()) + "-" + std::to_string(compteur++);
    // The replaced file's permissions from the start, so that the new content is never open to more
    // people than the old one was; a new file gets the usual default (0666 less the umask).
    const int permissions = PermissionsFichier(Cible);
    // A leftover of a dead process that had the same number.
    std::remove(NomTemp.c_str());
    const int fd =
        OuvreDescripteur(NomTemp, O_WRONLY | O_CREAT | O_EXCL, permissions >= 0 ? permissions : 0666);
    if (fd < 0) {
        const int err = errno;
        throw EFichier(MessageSysteme("Impossible de créer le fichier", NomF, err), NomF);
    }
    auto abandonne = [&] {
        const int err = errno;
        FermeDescripteur(fd);
        std::remove(NomTemp.c_str());
        throw EFichier(MessageSysteme("Impossible de créer le fichier", NomF, err), NomF);
    };
    // The umask may have taken some of them away.
    if (permissions >= 0 && AppliquePermissions(fd, permissions) != 0)
        abandonne();
    F = FluxDescripteur(fd, "wb");
    if (!F)
        abandonne();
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
    // On the disk before the rename: otherwise a power cut can leave an empty file where a good one was.
    if (std::fflush(F) != 0 || std::ferror(F) || SynchroniseDescripteur(DescripteurFlux(F)) != 0)
        Echec("Erreur d'écriture dans le fichier");
    std::FILE* f = F;
    F = nullptr;
    if (std::fclose(f) != 0) {
        const int err = errno;
        std::remove(NomTemp.c_str());
        throw EFichier(MessageSysteme("Erreur d'écriture dans le fichier", NomF, err), NomF);
    }
    if (RemplaceFichier(NomTemp, Cible) != 0) {
        const int err = errno;
        std::remove(NomTemp.c_str());
        throw EFichier(MessageSysteme("Impossible de remplacer le fichier", NomF, err), NomF);
    }
    // And the rename itself.
    if (SynchroniseDossierDe(Cible) != 0 && !DossierNonSynchronisable(errno)) {
        const int err = errno;
        throw EFichier(MessageSysteme("Erreur d'écriture dans le fichier", NomF, err), NomF);
    }
}
