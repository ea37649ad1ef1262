#pragma once
// The keypoint file. Little-endian throughout:
//   int32 n (record count), int32 descriptor length (128),
//   n records of 144 bytes: float x, float y (reduced-image pixels, y down), float angle (radians),
//   float scale, 128 descriptor bytes,
//   then the trailer the program appends: int32 LargeurReduite, int32 HauteurReduite.
// The extractor writes everything before the trailer.
#include <cstdint>
#include <string>

constexpr int64_t TailleEnTeteCles = 8;
constexpr int64_t TailleEnregistrementCle = 144;
constexpr int64_t TailleFinCles = 8;
constexpr int32_t LongueurDescripteurCle = 128;

// Size of a complete file of n records (trailer included); 64-bit, so no count overflows it.
constexpr int64_t TailleFichierCles(int32_t n) {
    return TailleEnTeteCles + TailleEnregistrementCle * static_cast<int64_t>(n) + TailleFinCles;
}

// True when the file `nom` is a complete keypoint file for a reduced image of largeur x hauteur:
// n >= 1, descriptor length 128, size 144·n + 16, trailer equal to the reduced size. Reads only the
// header, the size and the last 8 bytes. Sets `n` when valid. A missing file, or one that may not be
// read, is invalid; an existing file that cannot be opened for another reason raises EFichier naming it.
bool FichierClesValide(const std::string& nom, int32_t largeur, int32_t hauteur, int32_t& n);

// Checks the file the extractor left at `nom` (descriptor length 128, size 144·n + 8 with n >= 0),
// appends the trailer and flushes it to the disk; returns n. Missing or empty file, or failed write:
// EFichier naming it. Malformed file: EFormat naming it. On either failure the file is emptied, so that
// no later run trusts it. `messageExtracteur`, the extractor's last line on its standard error, is added
// to the message of a file it did not write or wrote wrong.
int32_t CompleteFichierCles(const std::string& nom, int32_t largeur, int32_t hauteur,
                            const std::string& messageExtracteur = "");

// Leaves at `nom` nothing that a run would trust: a file there is replaced by an empty one, keeping its
// permissions and any symbolic link to it. Nothing when there is none. EFichier naming it when it cannot.
void InvalideFichierCles(const std::string& nom);

// Asks the system to start reading the first `octets` bytes of the file `nom` into its cache, so that the
// disk works on the next file while the current one is converted. Does nothing when the file cannot be
// opened.
void PrechargeFichierCles(const std::string& nom, int64_t octets);
