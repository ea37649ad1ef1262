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

// Opens an existing file for reading, only when it is a regular file: a device or a pipe, which could
// block the opening or never end, is refused without a wait (a FIFO without writer included), and so is
// a folder. The descriptor, not inherited by started programs; EFichier naming the file otherwise.
int OuvreFichierOrdinaire(const std::string& nom);
