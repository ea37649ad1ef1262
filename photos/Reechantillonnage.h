#pragma once
// Resampling a decoded photograph to its reduced size, and its grey values.
#include <cstddef>
#include <cstdint>
#include <memory>

// An 8-bit image: R, G, B, A per pixel, rows from the top, no padding.
struct TImageRGBA {
    int32_t Largeur = 0;
    int32_t Hauteur = 0;
    bool Opaque = false; // every opacity known to be 255 (lets the resampler skip the weighting)
    std::unique_ptr<uint8_t[]> Pixels;

    // Pixels left uninitialised: the decoder writes them all.
    static TImageRGBA Cree(int32_t largeur, int32_t hauteur);
    size_t NbOctets() const { return static_cast<size_t>(Largeur) * static_cast<size_t>(Hauteur) * 4; }
    uint8_t* Ligne(int32_t y) {
        return Pixels.get() + static_cast<size_t>(y) * static_cast<size_t>(Largeur) * 4;
    }
    const uint8_t* Ligne(int32_t y) const {
        return Pixels.get() + static_cast<size_t>(y) * static_cast<size_t>(Largeur) * 4;
    }
    void Libere() {
        Pixels.reset();
        Largeur = Hauteur = 0;
    }
};

// The rows of an image, handed out from the top down, in the layout of TImageRGBA. The resampler reads
// its source through this, so that a decoder can hand over each row as it decodes it and never hold the
// whole photograph.
class TSourceLignes {
public:
    TSourceLignes(int32_t largeur, int32_t hauteur, bool opaque)
        : Largeur(largeur), Hauteur(hauteur), Opaque(opaque) {}
    virtual ~TSourceLignes() = default;
    TSourceLignes(const TSourceLignes&) = delete;
    TSourceLignes& operator=(const TSourceLignes&) = delete;

    // Row y (0 <= y < Hauteur). Successive calls never ask for a row above the one asked before (the same
    // row may come again); the row stays readable until the next call.
    virtual const uint8_t* Ligne(int32_t y) = 0;

    const int32_t Largeur;
    const int32_t Hauteur;
    const bool Opaque; // every opacity known to be 255
};

// The rows of a whole image; Opaque when every opacity is 255, declared or found.
class TLignesImage : public TSourceLignes {
public:
    explicit TLignesImage(const TImageRGBA& image);
    const uint8_t* Ligne(int32_t y) override { return Image.Ligne(y); }

private:
    const TImageRGBA& Image;
};

// The rows of `source` resampled to largeur x hauteur (both at least 1), each computed when it is asked
// for, from as few source rows as it needs:
// - same size: the source's rows;
// - shrinking: exact area averaging. Target pixel x covers source [x*W/w, (x+1)*W/w); each source pixel
//   counts with the part of its area inside, times its opacity. A channel is the weighted sum over the
//   total weight rounded to the nearest, halves up; the opacity is the area-weighted mean opacity. Where
//   everything is transparent the colour is the plain area mean. Every weight is an integer in units of
//   1/w of a pixel, so the result is exact (at a factor of 2 on an opaque image: the mean of 2x2 blocks);
// - enlarging: half-cosine interpolation between the two nearest source pixels, colours weighted by
//   opacity: source pixel i sits at (i + 0.5) * w/W - 0.5 in the target;
// - one axis shrinking and the other growing: the shrinking axis first.
// The source must outlive this object.
class TLignesReechantillonnees : public TSourceLignes {
public:
    TLignesReechantillonnees(TSourceLignes& source, int32_t largeur, int32_t hauteur);
    ~TLignesReechantillonnees() override;
    const uint8_t* Ligne(int32_t y) override { return Fin->Ligne(y); }

private:
    std::unique_ptr<TSourceLignes> Etapes[2];
    TSourceLignes* Fin;
};

// Bytes that TLignesReechantillonnees holds at most for that resampling.
uint64_t MemoireReechantillonnage(int32_t largeurSource, int32_t hauteurSource, int32_t largeur,
                                  int32_t hauteur);

// The whole image resampled as above.
TImageRGBA Reechantillonne(const TImageRGBA& source, int32_t largeur, int32_t hauteur);

// Grey byte of a colour: channels widened to 16 bits (257 * c), 0.299 R + 0.587 G + 0.114 B in extended
// precision rounded half to even, then the high byte.
uint8_t ValeurGris(uint8_t r, uint8_t g, uint8_t b);
// Grey bytes of n pixels of 4 bytes (opacity ignored).
void ConvertitEnGris(const uint8_t* rgba, size_t n, uint8_t* sortie);
// Grey bytes of a whole image, Largeur * Hauteur of them.
void ConvertitEnGris(const TImageRGBA& image, uint8_t* sortie);

// The resampling loops exist as portable code and, where the processor has it, as AVX2 code chosen at
// run time. LIGAPT_NOYAUX_PORTABLES=1 in the environment, or this call, forces the portable ones.
void ForceNoyauxPortables(bool portables);
bool NoyauxSimdActifs();
