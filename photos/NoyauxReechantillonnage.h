#pragma once
// Table of the resampler's hot loops for one instruction set (see ReechantillonnageNoyaux.inc).
#include <cstddef>
#include <cstdint>

struct TNoyauxReechantillonnage {
    void (*AccumuleOctets)(uint32_t* acc, const uint8_t* src, size_t n, uint32_t poids, bool premier);
    void (*HorizontaleOpaque)(uint8_t* sortie, const uint32_t* acc, int32_t largeur, const int32_t* debut,
                              const int32_t* nombre, const int32_t* decalage, const uint32_t* poids,
                              uint32_t d, int32_t facteur);
};

// Null where the compiler cannot build AVX2 code.
extern const TNoyauxReechantillonnage* const NoyauxAvx2;
