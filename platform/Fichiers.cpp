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

int OuvreFichierOrdinaire(const std::string& nom) {
#if LIGAPT_WINDOWS
    const int fd = OuvreDescripteur(nom, O_RDONLY);
#else
    // Without a writer a FIFO would hold the opening until one comes.
    const int fd = OuvreDescripteur(nom, O_RDONLY | O_NONBLOCK);
#endif
    if (fd < 0) {
        const int err = errno;
        throw EFichier(MessageSysteme("Impossible d'ouvrir le fichier", nom, err), nom);
    }
    // The type is that of the file opened, not of the name looked at before: no other file can slip in.
    TEtatFichier etat;
    if (!EtatDescripteur(fd, etat)) {
        const int err = errno;
        FermeDescripteur(fd);
        throw EFichier(MessageSysteme("Impossible d'ouvrir le fichier", nom, err), nom);
    }
    if (etat.Dossier) {
        FermeDescripteur(fd);
        throw EFichier(MessageSysteme("Impossible d'ouvrir le fichier", nom, EISDIR), nom);
    }
    if (!etat.Regulier) {
        FermeDescripteur(fd);
        throw EFichier("Le fichier " + nom +
                           " n'est pas un fichier ordinaire (périphérique ou tube) : il n'est pas lu",
                       nom);
    }
    // O_NONBLOCK changes nothing for a regular file: its reads wait for the disk as usual.
    return fd;
}
