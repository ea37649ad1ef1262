#include "FichierSortie.h"

#include <algorithm>
#include <atomic>
#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

#include "Erreurs.h"
#include "Fichiers.h"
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
    const int fd = OuvreEcritureOrdinaire(nom);
    if (TronqueDescripteur(fd, 0) != 0 || !(F = FluxDescripteur(fd, "wb"))) {
        const int err = errno;
        FermeDescripteur(fd);
        errno = err;
        Echec("Impossible de créer le fichier");
    }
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

namespace {

// Of the target's own name, the temporary one keeps at most this many bytes, so that any name the system
// accepts can be written, and a leftover still tells which file it was meant for.
constexpr size_t DebutNomTemporaire = 32;

// "<dossier>/<the start of the name>.tmp<pid>-<n>": in the target's folder, so that the rename stays on
// one file system; unique among the names this program makes, whatever the target's length.
std::string NomTemporaire(const std::string& cible, unsigned numero) {
    const size_t barre = cible.find_last_of(BuildWindows ? "/\\" : "/");
    const size_t debut = barre == std::string::npos ? 0 : barre + 1;
    size_t garde = std::min(cible.size() - debut, DebutNomTemporaire);
    // Not in the middle of a UTF-8 character.
    while (garde > 0 && debut + garde < cible.size() &&
           (static_cast<unsigned char>(cible[debut + garde]) & 0xC0) == 0x80)
        --garde;
    return cible.substr(0, debut + garde) + ".tmp" + std::to_string(::getpid()) + "-" +
           std::to_string(numero);
}

} // namespace

TFichierAtomique::TFichierAtomique(std::string nom, TDroitsRemplacement droits) : NomF(std::move(nom)) {
    // Through a symbolic link: the link stays and the file it points to is replaced.
    Cible = CibleEcriture(NomF);
    // The replaced file's permissions from the start, so that the new content is never open to more
    // people than the old one was; a new file gets the usual default (0666 less the umask).
    int permissions = PermissionsFichier(Cible);
    if (permissions >= 0 && droits == TDroitsRemplacement::ProprietaireLitEtEcrit)
        permissions |= 0600;
    static std::atomic<unsigned> compteur{0};
    int fd = -1;
    // A name taken (a leftover of a dead process that had the same number) is left to its owner.
    for (int essai = 0; fd < 0 && essai < 100; ++essai) {
        NomTemp = NomTemporaire(Cible, compteur++);
        fd = OuvreDescripteur(NomTemp, O_WRONLY | O_CREAT | O_EXCL, permissions >= 0 ? permissions : 0666);
        if (fd < 0 && errno != EEXIST)
            break;
    }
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
