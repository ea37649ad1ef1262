#pragma once
// Exact all-pairs nearest neighbours between the descriptors of two photographs, in one pass.
//
// The kernels receive the descriptors as bytes (every component is a whole number 0..255) and return,
// for every row (a keypoint of the first photograph) and every column (a keypoint of the second), the
// state that the plain scan keeps: the smallest distance, the second smallest distance of the multiset
// (a tie at the smallest included) and the lowest index at the smallest. Both are packed in one 64-bit
// key, distance in the high half and index in the low half, so that ordering keys orders by distance,
// then by index: the smallest key holds the lowest index at the smallest distance, and the second
// smallest key holds the second smallest distance, whatever the order in which keys are met.
//
// Several versions of the same computation exist (plain C++, AVX2, AVX-512 with VNNI), chosen at run
// time from the processor's features; the environment variable LIGAPT_NOYAU=portable|avx2|avx512
// forces one (a version the processor lacks falls back to the best one it has).
#include <cstddef>
#include <cstdint>

// No key: the plain scan's +infinity.
constexpr uint64_t CleAbsente = UINT64_MAX;

// static: the kernels' files are compiled with other instruction sets, and must not lend their copies.
static inline uint32_t DistanceDeCle(uint64_t cle) {
    return static_cast<uint32_t>(cle >> 32);
}
static inline int32_t IndiceDeCle(uint64_t cle) {
    return static_cast<int32_t>(cle & 0xFFFFFFFFu);
}

// The descriptors of one photograph, one byte per component, 128 bytes per keypoint, in keypoint order.
struct TDescOctets {
    const uint8_t* Octets = nullptr;
    const int32_t* Normes = nullptr; // squared norm of each descriptor
    const int32_t* Sommes = nullptr; // sum of the components of each descriptor
    int32_t N = 0;
};

// What a kernel fills: for each of the n1 rows and each of the n2 columns, the smallest key and the
// second smallest (CleAbsente where there is none). Of the second only the distance is meaningful.
struct TVoisins {
    uint64_t* LigneMeilleure = nullptr;
    uint64_t* LigneSeconde = nullptr;
    uint64_t* ColonneMeilleure = nullptr;
    uint64_t* ColonneSeconde = nullptr;
};

enum class TTypeNoyau { Portable, Avx2, Avx512 };

struct TNoyau {
    TTypeNoyau Type;
    const char* Nom;
    // Bytes of working memory (64-byte aligned) the kernel needs for n1 rows and n2 columns.
    size_t (*TailleTravail)(int32_t n1, int32_t n2);
    void (*Voisins)(const TDescOctets& lignes, const TDescOctets& colonnes, void* travail,
                    const TVoisins& sortie);
};

// Whether this processor (and system) can run a kernel.
bool NoyauDisponible(TTypeNoyau type);
// The kernel in use: the forced one when it is available, else LIGAPT_NOYAU when it names an available
// one, else the fastest available.
const TNoyau& NoyauActif();
// Forces a kernel (tests, benchmarks); an unavailable one falls back as above. NoyauAutomatique() undoes it.
void ForceNoyau(TTypeNoyau type);
void NoyauAutomatique();
const TNoyau& Noyau(TTypeNoyau type); // a given kernel, available or not

// Tests: the AVX-512 version does without vpshldd (as on processors with VNNI but without VBMI2) while
// true.
void NoyauAvx512SansVbmi2(bool sans);

// The versions (one per file, each compiled for its instruction set).
extern const TNoyau NoyauPortable;
extern const TNoyau NoyauAvx2;
extern const TNoyau NoyauAvx512;
