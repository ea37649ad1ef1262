/*
 * Wraps file descriptors and files for both builds: opening, reading, writing at a position,
 * truncating, syncing, renaming and querying files. On Linux it uses POSIX calls, and in the
 * Windows build it uses C runtime and system calls. Reads and positioned writes go through
 * ParBlocs, which cuts a transfer into calls of at most 1 GiB and repeats interrupted ones.
 * Failures come back as -1 with errno set, and ErrnoDe turns system error codes into errno values.
 * It also resolves symbolic links, copies permissions, ignores SIGXFSZ and reports the physical
 * memory.
 */
#include "Systeme.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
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
// Only these system errors keep a distinct errno. Every other code becomes EIO, so a caller
// testing errno can tell apart only a full disk, a refused access, a missing file or a bad handle.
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

// Splits a 64-bit offset into the low and high halves that OVERLAPPED holds. For example,
// 0x100000010 gives Offset 0x10 and OffsetHigh 1.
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

// Moves `taille` bytes in system calls of at most BlocMaxi bytes: `appel(fait, voulus)` makes the call
// for the bytes from offset `fait` and returns what it returned (bytes moved, 0 at the end of the file,
// -1 with errno set). Interrupted calls are made again. The bytes moved: fewer at the end of the file or
// when a call fails after others moved some; -1 when the first call fails.
template <class TAppel> int64_t ParBlocs(size_t taille, TAppel appel) {
    // `fait` counts the bytes moved so far, and each call is offered what remains, capped at
    // BlocMaxi. For example, a 2.5 GiB transfer takes calls of 1 GiB, 1 GiB and 0.5 GiB, or more
    // calls when some move fewer bytes.
    size_t fait = 0;
    while (fait < taille) {
        const int64_t r = appel(fait, std::min(taille - fait, BlocMaxi));
        // An interrupted call is made again at the same offset, because `fait` has not moved.
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0)
            return fait > 0 ? static_cast<int64_t>(fait) : -1;
        // Zero is taken as the end of the file, so the loop stops and returns the shorter count.
        if (r == 0)
            break;
        fait += static_cast<size_t>(r);
    }
    return static_cast<int64_t>(fait);
}

} // namespace

// In the Windows build, a path is absolute when it starts with two separators or with a drive
// letter, a colon and a separator. So "C:dir" and "\dir" are not absolute. On Linux, only a
// leading '/' makes a path absolute.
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
    // O_BINARY stops the runtime from converting line ends. O_NOINHERIT, like O_CLOEXEC on Linux,
    // keeps the descriptor from passing to programs this one starts.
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
    // A read that returns fewer bytes, as a pipe can, is followed by another read until `taille`
    // bytes have arrived or the end of the file is reached.
    return ParBlocs(taille, [&](size_t fait, size_t voulus) -> int64_t {
#if LIGAPT_WINDOWS
        return ::_read(fd, octets + fait, static_cast<unsigned>(voulus));
#else
        return ::read(fd, octets + fait, voulus);
#endif
    });
}

int64_t LitDescripteurA(int fd, void* tampon, size_t taille, int64_t position) {
    auto* octets = static_cast<unsigned char*>(tampon);
    return ParBlocs(taille, [&](size_t fait, size_t voulus) -> int64_t {
        // Each block is read at the given position plus what has already arrived, so the blocks
        // land back to back in the buffer.
        const int64_t ici = position + static_cast<int64_t>(fait);
#if LIGAPT_WINDOWS
        OVERLAPPED o = Position(ici);
        DWORD n = 0;
        if (!::ReadFile(Poignee(fd), octets + fait, static_cast<DWORD>(voulus), &n, &o)) {
            const DWORD erreur = ::GetLastError();
            // Reading at or past the end is reported as 0 bytes, so ParBlocs stops just as it does
            // after pread at the end.
            if (erreur == ERROR_HANDLE_EOF)
                return 0;
            errno = ErrnoDe(erreur);
            return -1;
        }
        return n;
#else
        return ::pread(fd, octets + fait, voulus, static_cast<off_t>(ici));
#endif
    });
}

int64_t EcritDescripteurA(int fd, const void* donnees, size_t taille, int64_t position) {
    const auto* octets = static_cast<const unsigned char*>(donnees);
    // If `taille` is 0, no call is made and the result is 0, which counts as success.
    const int64_t ecrit = ParBlocs(taille, [&](size_t fait, size_t voulus) -> int64_t {
        const int64_t ici = position + static_cast<int64_t>(fait);
#if LIGAPT_WINDOWS
        OVERLAPPED o = Position(ici);
        DWORD n = 0;
        if (!::WriteFile(Poignee(fd), octets + fait, static_cast<DWORD>(voulus), &n, &o)) {
            errno = ErrnoDe(::GetLastError());
            return -1;
        }
        const int64_t r = n;
#else
        const int64_t r = ::pwrite(fd, octets + fait, voulus, static_cast<off_t>(ici));
#endif
        // A write that takes nothing would never end: the disk is full.
        if (r == 0)
            errno = ENOSPC;
        // Returning -1 instead of 0 makes ParBlocs report a failure rather than stop as if it had
        // reached the end of a file.
        return r == 0 ? -1 : r;
    });
    // A write stops short only on an error, and the bytes written before it do not make it a success.
    return ecrit == static_cast<int64_t>(taille) ? ecrit : -1;
}

// On success, fills the kind and size of the open file. On failure, it returns false with errno
// left by fstat and leaves `etat` untouched.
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

int TronqueDescripteur(int fd, int64_t taille) {
#if LIGAPT_WINDOWS
    const errno_t err = ::_chsize_s(fd, taille);
    if (err == 0)
        return 0;
    // _chsize_s returns its error instead of setting errno, so the error is copied into errno to
    // match Linux.
    errno = err;
    return -1;
#else
    int r;
    do
        r = ::ftruncate(fd, static_cast<off_t>(taille));
    while (r != 0 && errno == EINTR);
    return r;
#endif
}

// This is a hint only: its result is ignored, and it does nothing in the Windows build. A length
// of 0 covers the file up to its end.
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

// With MOVEFILE_WRITE_THROUGH, the Windows call returns only once the move has been flushed to
// disk. On Linux, rename replaces the destination in one step when both names are on one file
// system.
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

std::FILE* FluxDescripteur(int fd, const char* mode) {
#if LIGAPT_WINDOWS
    return ::_fdopen(fd, mode);
#else
    return ::fdopen(fd, mode);
#endif
}

int DescripteurFlux(std::FILE* f) {
#if LIGAPT_WINDOWS
    return ::_fileno(f);
#else
    return ::fileno(f);
#endif
}

int SynchroniseDescripteur(int fd) {
#if LIGAPT_WINDOWS
    return ::_commit(fd);
#else
    return ::fsync(fd);
#endif
}

int SynchroniseDossierDe([[maybe_unused]] const std::string& nom) {
#if LIGAPT_WINDOWS
    return 0;
#else
    const size_t barre = nom.rfind('/');
    // Examples: "a/b" gives "a", "/b" gives "/", and "b" gives ".".
    const std::string dossier = barre == std::string::npos ? "." : barre == 0 ? "/" : nom.substr(0, barre);
    const int fd = OuvreDescripteur(dossier, O_RDONLY | O_DIRECTORY);
    if (fd < 0)
        return -1;
    const int r = ::fsync(fd);
    // fsync's errno is kept across the close, so the caller sees why the sync failed.
    const int err = errno;
    ::close(fd);
    errno = err;
    return r;
#endif
}

std::string SuitLiens(const std::string& nom) {
#if LIGAPT_WINDOWS
    return nom;
#else
    // Follows the links in turn until it reaches a name that is not a link or cannot be looked at,
    // and returns that name. It returns "" with errno set on too many links, on a readlink
    // failure, or when a link grows. A relative target is resolved against the link's folder, so
    // "d/l" pointing to "x" becomes "d/x".
    std::string cible = nom;
    for (int suivis = 0;; ++suivis) {
        struct stat st {};
        if (::lstat(cible.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return cible;
        if (suivis == LiensSuivisMaxi) {
            errno = ELOOP;
            return {};
        }
        // The buffer is one byte larger than the reported size, so a full buffer shows that the
        // link was cut. A reported size of 0 falls back to PATH_MAX.
        std::string lien(st.st_size > 0 ? static_cast<size_t>(st.st_size) + 1 : PATH_MAX, '\0');
        const ssize_t n = ::readlink(cible.c_str(), lien.data(), lien.size());
        if (n < 0)
            return {};
        if (static_cast<size_t>(n) >= lien.size()) {
            errno = ENAMETOOLONG; // the link grew since it was looked at
            return {};
        }
        lien.resize(static_cast<size_t>(n));
        const size_t barre = cible.rfind('/');
        if ((!lien.empty() && lien.front() == '/') || barre == std::string::npos)
            cible = lien;
        else
            cible = cible.substr(0, barre + 1) + lien;
    }
#endif
}

// Returns -1 when the name is missing or is not a regular file, and always returns -1 in the
// Windows build.
int PermissionsFichier([[maybe_unused]] const std::string& nom) {
#if LIGAPT_WINDOWS
    return -1;
#else
    struct stat st {};
    if (::stat(nom.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return -1;
    // Only the rwx bits: a set-user-ID bit would make the program's own new file run as its owner.
    return static_cast<int>(st.st_mode & 0777);
#endif
}

int AppliquePermissions([[maybe_unused]] int fd, [[maybe_unused]] int permissions) {
#if LIGAPT_WINDOWS
    return 0;
#else
    return ::fchmod(fd, static_cast<mode_t>(permissions));
#endif
}

void IgnoreLimiteTailleFichier() {
#if !LIGAPT_WINDOWS
    // With SIGXFSZ ignored, a write beyond the file-size limit fails with EFBIG instead of ending
    // the process.
    std::signal(SIGXFSZ, SIG_IGN);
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
    // Example: 4,194,304 pages of 4,096 bytes give 17,179,869,184 bytes. The result is 0 when the
    // system cannot tell.
    return static_cast<int64_t>(pages) * taillePage;
#endif
}
