#pragma once
// What differs between the Linux and the Windows builds. The rest of the program takes these from here
// instead of testing the system itself; only the platform layer holds system-specific code.
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#if defined(_WIN32)
#define LIGAPT_WINDOWS 1
#else
#define LIGAPT_WINDOWS 0
#endif

inline constexpr bool BuildWindows = LIGAPT_WINDOWS != 0;

// Delimiter of the paths the program builds itself.
inline constexpr const char* DelimiteurChemin = BuildWindows ? "\\" : "/";
// Extension of the keypoint extractor that lies beside the executable.
inline constexpr const char* ExtensionExtracteur = BuildWindows ? ".exe" : ".LINUX";
// On Linux an extractor that ends with status 127 (not executed) or by a signal is a failure; the
// Windows build ignores every exit status and trusts the file the extractor leaves.
inline constexpr bool StatutExtracteurVerifie = !BuildWindows;
// Significant digits of a real written in the general format: as many as the real type carries.
inline constexpr int ChiffresReelGeneral = BuildWindows ? 15 : 17;

// True for a path that does not depend on the current directory: "/..." on Linux; "\\server\...",
// "C:\..." or "C:/..." on Windows.
bool CheminAbsoluSysteme(const std::string& chemin);

// Low-level files. Descriptors are opened in binary mode and are not inherited by the programs started
// meanwhile by other threads. Each function returns what its POSIX counterpart does (-1 with errno set
// on failure); reads and writes are retried when interrupted and may transfer fewer bytes only at the
// end of the file or on an error.
int OuvreDescripteur(const std::string& nom, int drapeaux, int mode = 0666);
int FermeDescripteur(int fd);
// A descriptor closed when it goes out of scope (-1: none).
class TDescripteur {
public:
    TDescripteur() = default;
    explicit TDescripteur(int fd) : Fd(fd) {}
    ~TDescripteur() { Ferme(); }
    TDescripteur(const TDescripteur&) = delete;
    TDescripteur& operator=(const TDescripteur&) = delete;
    int Get() const { return Fd; }
    // Closes the one held, if any, and holds `fd` instead.
    void Prend(int fd) {
        Ferme();
        Fd = fd;
    }
    // Closes now; returns 0 or the error.
    int Ferme() {
        const int fd = Fd;
        Fd = -1;
        return fd >= 0 && FermeDescripteur(fd) != 0 ? errno : 0;
    }

private:
    int Fd = -1;
};
int64_t LitDescripteur(int fd, void* tampon, size_t taille);
// Read and write at a position. Where the descriptor's own position is afterwards is left unspecified
// (Windows moves it, Linux does not).
int64_t LitDescripteurA(int fd, void* tampon, size_t taille, int64_t position);
int64_t EcritDescripteurA(int fd, const void* donnees, size_t taille, int64_t position);
struct TEtatFichier {
    int64_t Taille = 0;
    bool Regulier = false;
    bool Dossier = false;
};
// False with errno set when the system cannot tell.
bool EtatDescripteur(int fd, TEtatFichier& etat);
// Cuts the file to `taille` bytes. 0, or -1 with errno set.
int TronqueDescripteur(int fd, int64_t taille);
// Hints to the system's cache; nothing where the system has no such hint.
void ConseilLectureSequentielle(int fd);
void ConseilPrechargement(int fd, int64_t octets);

// A C stream over an open descriptor, which then belongs to it (fdopen): null with errno set, the
// descriptor still the caller's.
std::FILE* FluxDescripteur(int fd, const char* mode);
// The descriptor under a C stream (fileno).
int DescripteurFlux(std::FILE* f);
// Renames `source` to `destination`, replacing an existing file of that name as rename does on Linux
// (Windows' own rename refuses to, and there the rename is made write-through). 0, or -1 with errno set.
int RemplaceFichier(const std::string& source, const std::string& destination);
// Flushes what the system holds of the file to the disk (fsync; _commit on Windows). 0, or -1 with errno.
int SynchroniseDescripteur(int fd);
// Flushes the folder that holds `nom` to the disk, so that a rename into it survives a power cut. Nothing
// on Windows, whose rename is write-through. 0, or -1 with errno set.
int SynchroniseDossierDe(const std::string& nom);
// Where the symbolic links of `nom` lead: `nom` itself when it is none, otherwise the name its last link
// gives (a relative link read from its own folder), which need not exist. Links are followed as far as
// the system's own opening follows them (40), no further. Empty with errno set (ELOOP...) when they cannot
// be followed. `nom` itself on Windows. Fichiers.h decides from it what may be written.
std::string SuitLiens(const std::string& nom);
// The most symbolic links the system follows for one name.
inline constexpr int LiensSuivisMaxi = 40;
// The permission bits (rwx for owner, group and others) of the regular file `nom`; -1 when there is no
// such file, and always on Windows.
int PermissionsFichier(const std::string& nom);
// Sets them on an open file. 0, or -1 with errno set; nothing on Windows.
int AppliquePermissions(int fd, int permissions);
// Has a write beyond the file-size limit (ulimit -f) fail with EFBIG, reported like any other write
// failure, instead of killing the program. Nothing on Windows.
void IgnoreLimiteTailleFichier();

// The machine's physical memory in bytes; 0 when unknown.
int64_t MemoirePhysique();
