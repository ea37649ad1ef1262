#pragma once
// Decoding a photograph to 8-bit RGBA. The format is recognised from the file's content, the extension
// serving only as a hint for formats without a signature (TGA). EXIF orientation is not applied: the
// project's rotation code and camera file describe the geometry.
#include <cstdint>
#include <cstdio>
#include <string>

#include "Reechantillonnage.h"

// Largest image decoded, in pixels (1 GiB of RGBA): a larger size, declared by a header before any pixel
// is decoded, is refused, so that a small file declaring a huge image cannot exhaust memory.
constexpr uint64_t PixelsMaxPhoto = uint64_t{1} << 28;

// Raises EFichier naming the file when it cannot be opened or read, EFormat naming it when its content
// is not an image this program reads, is damaged, or is larger than PixelsMaxPhoto. Safe to call from
// several threads at once.
TImageRGBA DecodePhoto(const std::string& nom);

// What the decoders share (one file each: JPEG through libjpeg-turbo, PSD, the rest through
// GraphicsMagick).
void VerifieDimensions(const std::string& nom, uint64_t largeur, uint64_t hauteur);
// Opens the photograph in binary mode; EFichier naming it when it cannot be opened.
std::FILE* OuvrePhoto(const std::string& nom);
// EFichier naming the photograph, for the system error `err` met while reading it.
[[noreturn]] void EchecLecturePhoto(const std::string& nom, int err);
// Returns false when the JPEG's colours need a conversion left to GraphicsMagick (CMYK, YCCK).
bool DecodeJpeg(const std::string& nom, TImageRGBA& image);
TImageRGBA DecodePsd(const std::string& nom);
TImageRGBA DecodeMagick(const std::string& nom);
