#pragma once
// What the distance kernels' files share once distances are measured: keys, their (smallest, second)
// pairs and the blocks' 32-bit keys. In an unnamed namespace, like the rest of each kernel file: each
// file is compiled for its own instruction set and must not lend its copies to the others.
#include <cstddef>
#include <cstdint>

#include "NoyauDistance.h"

namespace {

// A block's 32-bit key is distance * 512 + the index of its row or column within a block of 512;
// Vide stands for no key.
constexpr uint32_t Vide = 0xFFFFFFFFu;
constexpr int32_t LignesParBloc = 512;

// The working memory's parts start on 64-byte boundaries.
inline size_t Arrondi(size_t x) {
    return (x + 63) & ~static_cast<size_t>(63);
}

inline uint64_t Min(uint64_t a, uint64_t b) {
    return a < b ? a : b;
}
inline uint64_t Max(uint64_t a, uint64_t b) {
    return a < b ? b : a;
}

// Adds a key to a (smallest, second smallest) pair.
inline void Ajoute(uint64_t& meilleure, uint64_t& seconde, uint64_t cle) {
    seconde = Min(seconde, Max(meilleure, cle));
    meilleure = Min(meilleure, cle);
}

// Joins the pair (b2, s2) to the pair (b, s).
inline void Fusionne(uint64_t& b, uint64_t& s, uint64_t b2, uint64_t s2) {
    s = Min(Min(s, s2), Max(b, b2));
    b = Min(b, b2);
}

// Widens a block's 32-bit key to a 64-bit key with the global index.
inline uint64_t Elargit(uint32_t cle, int32_t base) {
    if (cle == Vide)
        return CleAbsente;
    return (static_cast<uint64_t>(cle >> 9) << 32) |
           static_cast<uint32_t>(base + static_cast<int32_t>(cle & 511));
}

// Every key absent: the state before any distance is met.
inline void VideVoisins(const TVoisins& sortie, int32_t n1, int32_t n2) {
    for (int32_t i = 0; i < n1; ++i)
        sortie.LigneMeilleure[i] = sortie.LigneSeconde[i] = CleAbsente;
    for (int32_t j = 0; j < n2; ++j)
        sortie.ColonneMeilleure[j] = sortie.ColonneSeconde[j] = CleAbsente;
}

} // namespace
