#include "Systeme.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>

#if LIGAPT_WINDOWS
#include "SystemeWindows.h"

#include <io.h>
#else
#include <unistd.h>
#endif

namespace {

// One system call moves at most this much, whatever the system's own limit.
constexpr size_t BlocMaxi = size_t{1} << 30;

#if LIGAPT_WINDOWS
int ErrnoDe(DWORD erreur) {
    switch (erreur) {
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return ENOSPC;
    case ERROR_ACCESS_DENIED:
        return EACCES;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
        return ENOENT;
    case ERROR_INVALID_HANDLE:
        return EBADF;
    default:
        return EIO;
    }
}

OVERLAPPED Position(int64_t position) {
    OVERLAPPED o{};
    o.Offset = static_cast<DWORD>(static_cast<uint64_t>(position) & 0xFFFFFFFFu);
    o.OffsetHigh = static_cast<DWORD>(static_cast<uint64_t>(position) >> 32);
    return o;
}

HANDLE Poignee(int fd) {
    return reinterpret_cast<HANDLE>(_get_osfhandle(fd));
}
#endif

} // namespace

bool CheminAbsoluSysteme(const std::string& chemin) {
#if LIGAPT_WINDOWS
    const auto delimiteur = [](char c) { return c == '\\' || c == '/'; };
    if (chemin.size() >= 2 && delimiteur(chemin[0]) && delimiteur(chemin[1]))
        return true;
    return chemin.size() >= 3 &&
           ((chemin[0] >= 'A' && chemin[0] <= 'Z') || (chemin[0] >= 'a' && chemin[0] <= 'z')) &&
           chemin[1] == ':' && delimiteur(chemin[2]);
#else
    return !chemin.empty() && chemin.front() == '/';
#endif
}

int OuvreDescripteur(const std::string& nom, int drapeaux, int mode) {
#if LIGAPT_WINDOWS
    return ::_open(nom.c_str(), drapeaux | O_BINARY | O_NOINHERIT, mode);
#else
    int fd;
    do
        fd = ::open(nom.c_str(), drapeaux | O_CLOEXEC, mode);
    while (fd < 0 && errno == EINTR);
    return fd;
#endif
}

int FermeDescripteur(int fd) {
#if LIGAPT_WINDOWS
    return ::_close(fd);
#else
    return ::close(fd);
#endif
}

int64_t LitDescripteur(int fd, void* tampon, size_t taille) {
    auto* octets = static_cast<unsigned char*>(tampon);
    size_t lu = 0;
    while (lu < taille) {
        const size_t voulus = std::min(taille - lu, BlocMaxi);
#if LIGAPT_WINDOWS
        const int r = ::_read(fd, octets + lu, static_cast<unsigned>(voulus));
#else
        const ssize_t r = ::read(fd, octets + lu, voulus);
#endif
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0)
            return lu > 0 ? static_cast<int64_t>(lu) : -1;
        if (r == 0)
            break;
        lu += static_cast<size_t>(r);
    }
    return static_cast<int64_t>(lu);
}

int64_t LitDescripteurA(int fd, void* tampon, size_t taille, int64_t position) {
    auto* octets = static_cast<unsigned char*>(tampon);
    size_t lu = 0;
    while (lu < taille) {
        const size_t voulus = std::min(taille - lu, BlocMaxi);
        const int64_t ici = position + static_cast<int64_t>(lu);
#if LIGAPT_WINDOWS
        OVERLAPPED o = Position(ici);
        DWORD n = 0;
        if (!::ReadFile(Poignee(fd), octets + lu, static_cast<DWORD>(voulus), &n, &o)) {
            const DWORD erreur = ::GetLastError();
            if (erreur == ERROR_HANDLE_EOF)
                break;
            errno = ErrnoDe(erreur);
            return lu > 0 ? static_cast<int64_t>(lu) : -1;
        }
        const int64_t r = n;
#else
        const ssize_t r = ::pread(fd, octets + lu, voulus, static_cast<off_t>(ici));
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0)
            return lu > 0 ? static_cast<int64_t>(lu) : -1;
#endif
        if (r == 0)
            break;
        lu += static_cast<size_t>(r);
    }
    return static_cast<int64_t>(lu);
}

int64_t EcritDescripteurA(int fd, const void* donnees, size_t taille, int64_t position) {
    const auto* octets = static_cast<const unsigned char*>(donnees);
    size_t ecrit = 0;
    while (ecrit < taille) {
        const size_t voulus = std::min(taille - ecrit, BlocMaxi);
        const int64_t ici = position + static_cast<int64_t>(ecrit);
#if LIGAPT_WINDOWS
        OVERLAPPED o = Position(ici);
        DWORD n = 0;
        if (!::WriteFile(Poignee(fd), octets + ecrit, static_cast<DWORD>(voulus), &n, &o)) {
            errno = ErrnoDe(::GetLastError());
            return -1;
        }
        const int64_t r = n;
#else
        const ssize_t r = ::pwrite(fd, octets + ecrit, voulus, static_cast<off_t>(ici));
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0)
            return -1;
#endif
        if (r == 0) {
            errno = ENOSPC;
            return -1;
        }
        ecrit += static_cast<size_t>(r);
    }
    return static_cast<int64_t>(ecrit);
}

bool EtatDescripteur(int fd, TEtatFichier& etat) {
#if LIGAPT_WINDOWS
    struct _stat64 st {};
    if (::_fstat64(fd, &st) != 0)
        return false;
    etat.Regulier = (st.st_mode & _S_IFMT) == _S_IFREG;
    etat.Dossier = (st.st_mode & _S_IFMT) == _S_IFDIR;
#else
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return false;
    etat.Regulier = S_ISREG(st.st_mode);
    etat.Dossier = S_ISDIR(st.st_mode);
#endif
    etat.Taille = static_cast<int64_t>(st.st_size);
    return true;
}

void ConseilLectureSequentielle([[maybe_unused]] int fd) {
#if !LIGAPT_WINDOWS
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
#endif
}

void ConseilPrechargement([[maybe_unused]] int fd, [[maybe_unused]] int64_t octets) {
#if !LIGAPT_WINDOWS
    ::posix_fadvise(fd, 0, static_cast<off_t>(octets), POSIX_FADV_WILLNEED);
#endif
}

int RemplaceFichier(const std::string& source, const std::string& destination) {
#if LIGAPT_WINDOWS
    if (::MoveFileExA(source.c_str(), destination.c_str(),
                      MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return 0;
    errno = ErrnoDe(::GetLastError());
    return -1;
#else
    return std::rename(source.c_str(), destination.c_str());
#endif
}

int64_t MemoirePhysique() {
#if LIGAPT_WINDOWS
    MEMORYSTATUSEX etat{};
    etat.dwLength = sizeof etat;
    if (!::GlobalMemoryStatusEx(&etat))
        return 0;
    return static_cast<int64_t>(std::min<DWORDLONG>(etat.ullTotalPhys, INT64_MAX));
#else
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long taillePage = ::sysconf(_SC_PAGESIZE);
    if (pages <= 0 || taillePage <= 0)
        return 0;
    return static_cast<int64_t>(pages) * taillePage;
#endif
}
