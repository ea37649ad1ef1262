#pragma once
// Binary greyscale images (Netpbm "P5"): the reduced images handed to the keypoint extractor.
#include <cstdint>
#include <string>

// The largest reduced image the keypoint extractor accepts, in pixels: it needs some 250 bytes a pixel, and
// a larger header is taken for a damaged one.
inline constexpr uint64_t PixelsMaxiExtraction = uint64_t{1} << 28;

// Writes "P5\n<largeur> <hauteur>\n255\n" and the rows of one byte per pixel, top row first. The file
// appears under its name only once complete; a failure raises EFichier naming it and leaves no part of
// the new file behind.
void EcritPgm(const std::string& nom, int32_t largeur, int32_t hauteur, const uint8_t* pixels);

// True when `nom` is a "P5" file whose header gives this width and height and whose length is the
// header's and width x height bytes more, so that an earlier run's reduced image can be kept as it is.
// Neither the maximum grey value nor the pixel values are checked.
// The header is scanned the way reduced images have always been read: a "#" comment runs to the next LF or
// CR; tab, LF and CR are separators, and the scan stops after the third one; fields are split at blanks and
// commas. A missing file, one that does not begin with "P5", a header cut before its third separator or
// whose size fields are not numbers, is not reusable (the caller rebuilds it).
bool PgmReutilisable(const std::string& nom, int32_t largeur, int32_t hauteur);
