#pragma once
// Table of the resampler's hot loops for one instruction set (see ReechantillonnageNoyaux.inc).
#include <cstddef>
#include <cstdint>

struct TNoyauxReechantillonnage {
    void (*AccumuleOctets)(uint32_t* acc, const uint8_t* src, size_t n, uint32_t poids, bool premier);
    void (*HorizontaleOpaque)(uint8_t* sortie, const uint32_t* acc, int32_t largeur, const int32_t* debut,
                              const int32_t* nombre, const int32_t* decalage, const uint32_t* poids,
                              uint32_t d, int32_t facteur);
    // The same with 16-bit sums.
    void (*AccumuleOctets16)(uint16_t* acc, const uint8_t* src, size_t n, uint32_t poids, bool premier);
    void (*HorizontaleOpaque16)(uint8_t* sortie, const uint16_t* acc, int32_t largeur, const int32_t* debut,
                                const int32_t* nombre, const int32_t* decalage, const uint32_t* poids,
                                uint32_t d, int32_t facteur);
    bool (*GrisEntier)(const uint8_t* rgba, size_t n, uint8_t* sortie);
};

// Null where the compiler cannot build AVX2 code.
extern const TNoyauxReechantillonnage* const NoyauxAvx2;
