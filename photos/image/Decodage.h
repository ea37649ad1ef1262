#pragma once
// Decoding a photograph to 8-bit RGBA. The format is recognised from the file's content, the extension
// serving only as a hint for formats without a signature (TGA). EXIF orientation is not applied: the
// project's rotation code and camera file describe the geometry.
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "BudgetMemoire.h"
#include "Reechantillonnage.h"

// A photograph opened for decoding: its size, and the memory its decoding holds, are known before any
// pixel is decoded. A JPEG hands out each row as it decodes it; the other formats are decoded whole.
class TDecodeur {
public:
    explicit TDecodeur(const std::string& nom) : Nom(nom) {}
    virtual ~TDecodeur() = default;
    TDecodeur(const TDecodeur&) = delete;
    TDecodeur& operator=(const TDecodeur&) = delete;

    // Bytes that the decoding holds at most, the rows handed out included.
    virtual uint64_t Memoire() const = 0;
    // Decodes and hands out the rows from the top down; called once. The source lives as long as the
    // decoder. Damaged data raises EFormat naming the photograph, at the latest when the last row is
    // asked for.
    virtual TSourceLignes& Lignes() = 0;
    // The whole image (what Lignes() hands out).
    virtual TImageRGBA Image();
    // Whether the decoded image is held whole, whatever the reduced size asked for: by every decoder but
    // the JPEG one, which hands out rows as it decodes them.
    virtual bool DecodeEntier() const { return true; }

    const std::string Nom;
    int32_t Largeur = 0;
    int32_t Hauteur = 0;
};

// Raises EFichier naming the file when it cannot be opened or read, EFormat naming it when its content
// is not an image this program reads. Safe to call from several threads at once, as is everything here.
std::unique_ptr<TDecodeur> OuvreDecodeur(const std::string& nom);

// Grey bytes of a reduced photograph, with the reservation made for them: given back only when they are
// freed, so that it still covers their writing.
struct TImageReduite {
    std::unique_ptr<TBudgetMemoire::TReservation> Reservation; // null without a budget
    std::unique_ptr<uint8_t[]> Pixels;
};

// The photograph reduced to largeur x hauteur grey bytes (as Reechantillonne then ConvertitEnGris would
// give from the whole decoded image), holding no more of the photograph than its decoder needs. The
// memory it needs is reserved in `budget` before anything is decoded; without a budget nothing is
// reserved. Raises as OuvreDecodeur, and EFormat naming the photograph, its size and the memory needed
// when that is more than the budget's bound (the available memory without a budget); when no reduced
// size could make it fit and its decoder decodes it whole, the message says so, and that a JPEG of it
// is reduced in bands. `avantDecodage`, when given, is called once the header is read, the
// memory checked and reserved, just before the pixels are decoded.
TImageReduite ReduitEnGris(const std::string& nom, int32_t largeur, int32_t hauteur, TBudgetMemoire* budget,
                           const std::function<void()>& avantDecodage = {});

// The whole photograph, refused as above when it cannot fit in the available memory.
TImageRGBA DecodePhoto(const std::string& nom);

// What the decoders share (one file each: JPEG through libjpeg-turbo, PSD, the rest through
// GraphicsMagick).
// EFormat naming the photograph when a size is 0 or beyond 32 bits.
void VerifieDimensions(const std::string& nom, uint64_t largeur, uint64_t hauteur);
// Opens the photograph in binary mode; EFichier naming it when it cannot be opened.
std::FILE* OuvrePhoto(const std::string& nom);
// EFichier naming the photograph, for the system error `err` met while reading it.
[[noreturn]] void EchecLecturePhoto(const std::string& nom, int err);
std::unique_ptr<TDecodeur> DecodeurJpeg(const std::string& nom);
std::unique_ptr<TDecodeur> DecodeurPsd(const std::string& nom);
std::unique_ptr<TDecodeur> DecodeurMagick(const std::string& nom);
