#include "Fichiers.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>

#include "Erreurs.h"
#include "Systeme.h"

#if LIGAPT_WINDOWS
#include "SystemeWindows.h"
#endif

bool FichierExiste(const std::string& nom) {
    struct stat s {};
    return !nom.empty() && ::stat(nom.c_str(), &s) == 0 && !S_ISDIR(s.st_mode);
}

bool IdentiteFichier(const std::string& nom, TIdentiteFichier& identite) {
    if (nom.empty())
        return false;
#if LIGAPT_WINDOWS
    // No access asked: a file opened elsewhere, even for writing, is still identified. A folder needs
    // the backup flag to be opened at all.
    const HANDLE h = ::CreateFileA(nom.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                   nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    BY_HANDLE_FILE_INFORMATION info{};
    const bool ok = ::GetFileInformationByHandle(h, &info) != 0;
    ::CloseHandle(h);
    if (!ok)
        return false;
    identite.Volume = info.dwVolumeSerialNumber;
    identite.Index = (uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
#else
    struct stat s {};
    if (::stat(nom.c_str(), &s) != 0)
        return false;
    identite.Volume = static_cast<uint64_t>(s.st_dev);
    identite.Index = static_cast<uint64_t>(s.st_ino);
#endif
    return true;
}

namespace {

constexpr const char* NonOrdinaire = "n'est pas un fichier ordinaire (périphérique ou tube)";

// Something that is no regular file (nor a folder, when `dossierAdmis`) is there under `nom`, links
// followed. Looked at before any opening, so that a device is never opened, not even to be refused.
bool AutreQueFichier(const std::string& nom, bool dossierAdmis) {
    struct stat s {};
    if (::stat(nom.c_str(), &s) != 0)
        return false;
    return !S_ISREG(s.st_mode) && !(dossierAdmis && S_ISDIR(s.st_mode));
}

} // namespace

TOuvertureLecture OuvreLectureOrdinaire(const std::string& nom) {
    TOuvertureLecture r;
    // A folder is refused by its opening's error, as it always was.
    if (AutreQueFichier(nom, true)) {
        r.NonOrdinaire = true;
        return r;
    }
#if LIGAPT_WINDOWS
    const int fd = OuvreDescripteur(nom, O_RDONLY);
#else
    // Should a FIFO have taken the file's place since, the opening still does not wait for a writer.
    // O_NONBLOCK changes nothing for a regular file: its reads wait for the disk as usual.
    const int fd = OuvreDescripteur(nom, O_RDONLY | O_NONBLOCK);
#endif
    if (fd < 0) {
        r.Erreur = errno;
        return r;
    }
    // The type is that of the file opened, not of the name looked at before: no other file can slip in.
    TEtatFichier etat;
    if (!EtatDescripteur(fd, etat)) {
        r.Erreur = errno;
        FermeDescripteur(fd);
        return r;
    }
    if (!etat.Regulier) {
        FermeDescripteur(fd);
        if (etat.Dossier)
            r.Erreur = EISDIR;
        else
            r.NonOrdinaire = true;
        return r;
    }
    r.Fd = fd;
    r.Taille = etat.Taille;
    return r;
}

int OuvreFichierOrdinaire(const std::string& nom, const char* action) {
    const TOuvertureLecture o = OuvreLectureOrdinaire(nom);
    if (o.Fd >= 0)
        return o.Fd;
    if (o.NonOrdinaire)
        throw EFichier("Le fichier " + nom + " " + NonOrdinaire + " : il n'est pas lu", nom);
    throw EFichier(MessageSysteme(action, nom, o.Erreur), nom);
}

TCibleEcriture ResoutEcriture(const std::string& nom) {
    TCibleEcriture r;
    const std::string cible = SuitLiens(nom);
    if (cible.empty()) {
        r.Refus = std::string("ses liens symboliques ne mènent nulle part (") + std::strerror(errno) + ")";
        return r;
    }
    // A name that is itself a device or a pipe is only a name in the folder written to: replacing it
    // touches nothing else. Where a link leads, the file there would be replaced.
    if (cible != nom && AutreQueFichier(cible, false)) {
        r.Refus = "il mène à " + cible + ", qui " + NonOrdinaire;
        return r;
    }
    r.Chemin = cible;
    return r;
}

std::string CibleEcriture(const std::string& nom) {
    TCibleEcriture r = ResoutEcriture(nom);
    if (r.Chemin.empty())
        throw EFichier("Impossible d'écrire le fichier " + nom + " : " + r.Refus, nom);
    return std::move(r.Chemin);
}

int OuvreEcritureOrdinaire(const std::string& nom) {
    const std::string cible = CibleEcriture(nom);
    // Written in place, the name itself must be a regular file too.
    if (AutreQueFichier(cible, true))
        throw EFichier("Le fichier " + nom + " " + NonOrdinaire + " : rien n'y est écrit", nom);
#if LIGAPT_WINDOWS
    const int fd = OuvreDescripteur(cible, O_WRONLY | O_CREAT, 0666);
#else
    // Without waiting, should a FIFO have come in the meantime (ENXIO without a reader); and not through a
    // link that came in the meantime either.
    const int fd = OuvreDescripteur(cible, O_WRONLY | O_CREAT | O_NONBLOCK | O_NOFOLLOW, 0666);
#endif
    if (fd < 0) {
        const int err = errno;
        throw EFichier(MessageSysteme("Impossible de créer le fichier", nom, err), nom);
    }
    TEtatFichier etat;
    if (!EtatDescripteur(fd, etat)) {
        const int err = errno;
        FermeDescripteur(fd);
        throw EFichier(MessageSysteme("Impossible de créer le fichier", nom, err), nom);
    }
    if (!etat.Regulier) {
        FermeDescripteur(fd);
        throw EFichier("Le fichier " + nom + " " + NonOrdinaire + " : rien n'y est écrit", nom);
    }
#if !LIGAPT_WINDOWS
    // Its writes wait for the disk as usual.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
#endif
    return fd;
}
