#pragma once
#include <compare>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

// A C stream closed when it goes out of scope.
struct TFermeFichier {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using TFichierC = std::unique_ptr<std::FILE, TFermeFichier>;

// True when a file (not a folder) exists under that name.
bool FichierExiste(const std::string& nom);

// What the file system knows a file by, whatever name leads to it: device and inode on Linux, volume
// serial number and 64-bit file index on Windows (exact on NTFS and FAT; a file system with wider
// identifiers, such as ReFS, may give two files one identity, never one file two). Two names of one
// file (hard or symbolic links, "." and "..", another letter case where the file system ignores it)
// give equal identities.
struct TIdentiteFichier {
    uint64_t Volume = 0;
    uint64_t Index = 0;
    auto operator<=>(const TIdentiteFichier&) const = default;
};
// False when nothing exists under that name (or the system cannot tell): such a name is no file yet.
bool IdentiteFichier(const std::string& nom, TIdentiteFichier& identite);

// Whether a name may be read or written is decided here, and nowhere else.

// Opens an existing file for reading, only when it is a regular file, and never waits: a device or a pipe
// (which could hold the opening or the reading for ever, a FIFO without writer first of all) and a folder
// are not opened. The descriptor is not inherited by started programs; the caller closes it.
struct TOuvertureLecture {
    int Fd = -1;               // -1 when not opened
    int Erreur = 0;            // the system's errno when it refused (ENOENT: nothing there), else 0
    bool NonOrdinaire = false; // something is there, but no regular file
    int64_t Taille = 0;        // of the file opened
};
TOuvertureLecture OuvreLectureOrdinaire(const std::string& nom);
// The same, raising EFichier naming the file when it is not opened; `action` begins the message of a
// failed opening.
int OuvreFichierOrdinaire(const std::string& nom, const char* action = "Impossible d'ouvrir le fichier");

// Where writing to `nom` goes: `nom` itself or, when it is a symbolic link, the file its links lead to
// (followed as far as the system's own opening follows them), a regular file or nothing yet. Links that
// lead to anything else (a device, a pipe, a folder) are not followed: what is there is left as it is, and
// Refus says why, as does a chain of links that cannot be followed.
struct TCibleEcriture {
    std::string Chemin; // "" when refused
    std::string Refus;  // "il mène à <cible>, qui n'est pas un fichier ordinaire (...)", "" when allowed
};
TCibleEcriture ResoutEcriture(const std::string& nom);
// Chemin, or EFichier naming `nom`: "Impossible d'écrire le fichier <nom> : <Refus>".
std::string CibleEcriture(const std::string& nom);
// Opens `nom` for writing in place, without emptying it, created when missing (0666 less the umask):
// only a regular file or nothing yet, through links as above. A device or a pipe under the name itself is
// refused too, without being opened (a FIFO would hold the opening until a reader comes). EFichier naming
// it otherwise.
int OuvreEcritureOrdinaire(const std::string& nom);
