// AVX-512 version: 8-bit dot products with VNNI (vpdpbusd), 16 columns per register.
//
// Exactness. vpdpbusd multiplies unsigned bytes by signed bytes. The columns' bytes b (0..255) are the
// unsigned operand; the rows' bytes are moved to s = a - 128 (-128..127, the byte a ^ 0x80 read as
// signed). Then
//     a.b = sum b_i (s_i + 128) = T + 128 sum(b),   T = sum b_i s_i,
//     d = |a|^2 + |b|^2 - 2 a.b = |a|^2 + (|b|^2 - 256 sum(b)) - 2 T.
// |T| <= 128 * 255 * 128 = 4 177 920: the 32-bit lanes of vpdpbusd (which adds four products of at most
// 32 640 in magnitude at a time, without saturation) hold every partial sum exactly. d is a whole number
// from 0 to 128 * 255^2 = 8 323 200 < 2^23, so d * 512 + k (k < 512, the row's index in its block of
// 512 rows) fits an unsigned 32-bit lane: the key of a block. It is computed modulo 2^32 as
//     key = (|a|^2 * 512 + k) + (|b|^2 - 256 sum(b)) * 512 - (T << 10),
// whose true value lies in 0..2^32 - 1, so the wrapped arithmetic gives it exactly.
//
// One key serves both directions: down a column it orders by distance, then row; along a row k is
// constant, so it orders by distance alone. A row thus learns its smallest and second distances and the
// panel of 256 columns holding the smallest; that panel is then measured again to find the lowest
// column at that distance (Retrouve), which costs one panel per row instead of two more operations
// per distance.
#include <immintrin.h>

#include <cstring>

#include "NoyauDistance.h"

// g++ 12 sees the deliberately undefined registers of its own AVX-512 headers as uninitialised.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"

namespace {

constexpr int32_t LignesParBloc = 512;     // local row index: 9 bits
constexpr int32_t VecteursParPanneau = 16; // 256 columns (32 KB packed): stay in the first-level cache
constexpr int32_t VecteursParGroupe = 4;
constexpr int32_t LignesParPassage = 4;   // 16 accumulators in flight
constexpr size_t OctetsVecteur = 32 * 64; // one packed vector: 32 steps of 16 lanes x 4 bytes
constexpr uint32_t Vide = 0xFFFFFFFFu;

inline size_t Arrondi(size_t x) {
    return (x + 63) & ~static_cast<size_t>(63);
}

struct TPlan {
    int32_t N2p; // columns rounded up to a whole group
    size_t S, Bp, Q, Masque, Pc, CB, CS, Ordre, Compte, Total;
};

TPlan Plan(int32_t n1, int32_t n2) {
    TPlan p{};
    const int32_t groupe = 16 * VecteursParGroupe;
    p.N2p = (n2 + groupe - 1) / groupe * groupe;
    const size_t n1s = static_cast<size_t>(n1), n2p = static_cast<size_t>(p.N2p);
    size_t o = 0;
    p.S = o, o += Arrondi(n1s * 128);
    // Whole panels, the last one padded with zero vectors: Retrouve measures a panel without tests.
    p.Bp = o,
    o += (n2p / 16 + VecteursParPanneau - 1) / VecteursParPanneau * VecteursParPanneau * OctetsVecteur;
    p.Q = o, o += Arrondi(n2p * 4);
    p.Masque = o, o += Arrondi(n2p * 4);
    p.Pc = o, o += Arrondi(n1s * 4);
    p.CB = o, o += Arrondi(n2p * 4);
    p.CS = o, o += Arrondi(n2p * 4);
    p.Ordre = o, o += Arrondi(n1s * 4);
    p.Compte = o, o += Arrondi((n2p / 16 / VecteursParPanneau + 2) * 4);
    p.Total = o;
    return p;
}

size_t TailleTravail(int32_t n1, int32_t n2) {
    return Plan(n1, n2).Total;
}

inline __m512i Charge(const uint32_t* p) {
    return _mm512_load_si512(p);
}
inline void Range(uint32_t* p, __m512i v) {
    _mm512_store_si512(p, v);
}

inline uint64_t Min(uint64_t a, uint64_t b) {
    return a < b ? a : b;
}
inline uint64_t Max(uint64_t a, uint64_t b) {
    return a < b ? b : a;
}

// Widens a block's 32-bit key to a 64-bit key with the global index.
inline uint64_t Elargit(uint32_t cle, int32_t base) {
    if (cle == Vide)
        return CleAbsente;
    return (static_cast<uint64_t>(cle >> 9) << 32) |
           static_cast<uint32_t>(base + static_cast<int32_t>(cle & 511));
}

// A row's 32-bit key with the first vector of its panel in place of the index: the column itself is
// found again once the smallest distance is known.
inline uint64_t ParPanneau(uint32_t cle, int32_t v0) {
    if (cle == Vide)
        return CleAbsente;
    return (static_cast<uint64_t>(cle >> 9) << 32) | static_cast<uint32_t>(v0);
}

inline void Fusionne(uint64_t& b, uint64_t& s, uint64_t b2, uint64_t s2) {
    s = Min(Min(s, s2), Max(b, b2));
    b = Min(b, b2);
}

inline void Fusionne(__m512i& b, __m512i& s, __m512i b2, __m512i s2) {
    s = _mm512_min_epu32(_mm512_min_epu32(s, s2), _mm512_max_epu32(b, b2));
    b = _mm512_min_epu32(b, b2);
}

// The (smallest, second) pair of the 16 lanes.
inline void Reduit(__m512i b, __m512i s, uint32_t& mb, uint32_t& ms) {
    Fusionne(b, s, _mm512_shuffle_i32x4(b, b, 0x4E), _mm512_shuffle_i32x4(s, s, 0x4E));
    Fusionne(b, s, _mm512_shuffle_i32x4(b, b, 0xB1), _mm512_shuffle_i32x4(s, s, 0xB1));
    Fusionne(b, s, _mm512_shuffle_epi32(b, _MM_PERM_BADC), _mm512_shuffle_epi32(s, _MM_PERM_BADC));
    Fusionne(b, s, _mm512_shuffle_epi32(b, _MM_PERM_CDAB), _mm512_shuffle_epi32(s, _MM_PERM_CDAB));
    mb = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm512_castsi512_si128(b)));
    ms = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm512_castsi512_si128(s)));
}

struct TContexte {
    const uint8_t* S;
    const uint8_t* Bp;
    const uint32_t* Q;
    const uint32_t* Masque;
    const uint32_t* Pc;
    uint32_t* CB;
    uint32_t* CS;
};

// MR rows against one group of 4 column vectors starting at vector v; updates the block's column keys
// and the rows' lane keys rb/rs.
template <int MR, bool Bord>
// Not inlined: the rows' lane keys then wait in memory during the products, which leaves the compiler
// the registers to hold the four column vectors of a step instead of loading them again for each row.
__attribute__((noinline)) void Groupe(const TContexte& x, int32_t r, int32_t rloc, int32_t v, __m512i* rbm,
                                      __m512i* rsm) {
    // Local copies: __m512i may alias anything, so updates through the pointers would go to memory
    // after every store of the column keys.
    __m512i rb[MR], rs[MR];
    for (int m = 0; m < MR; ++m)
        rb[m] = rbm[m], rs[m] = rsm[m];
    __m512i acc[MR][VecteursParGroupe];
    for (int m = 0; m < MR; ++m)
        for (int k = 0; k < VecteursParGroupe; ++k)
            acc[m][k] = _mm512_setzero_si512();
    const uint8_t* bp = x.Bp + static_cast<size_t>(v) * OctetsVecteur;
    const uint8_t* s = x.S + static_cast<size_t>(r) * 128;
    // Fully unrolled: the accumulators then stay in registers, with no copies between steps.
#pragma GCC unroll 64
    for (int t = 0; t < 32; ++t) {
        __m512i b[VecteursParGroupe];
        for (int k = 0; k < VecteursParGroupe; ++k) {
            b[k] = _mm512_load_si512(bp + k * OctetsVecteur + t * 64);
            // Opaque to the compiler: it keeps the vector in a register for all rows rather than load it
            // again for each (the loads, not the products, would then bound the loop).
            __asm__("" : "+v"(b[k]));
        }
        for (int m = 0; m < MR; ++m) {
            int32_t mot;
            std::memcpy(&mot, s + m * 128 + t * 4, 4);
            const __m512i a = _mm512_set1_epi32(mot);
            for (int k = 0; k < VecteursParGroupe; ++k)
                acc[m][k] = _mm512_dpbusd_epi32(acc[m][k], b[k], a);
        }
    }
#pragma GCC unroll 4
    for (int k = 0; k < VecteursParGroupe; ++k) {
        const int32_t c = (v + k) * 16;
        const __m512i q = _mm512_load_si512(x.Q + c);
        __m512i cb = _mm512_set1_epi32(-1), cs = _mm512_set1_epi32(-1);
#pragma GCC unroll 4
        for (int m = 0; m < MR; ++m) {
            const __m512i t10 = _mm512_slli_epi32(acc[m][k], 10);
            const __m512i pc =
                _mm512_set1_epi32(static_cast<int32_t>(x.Pc[r + m] + static_cast<uint32_t>(rloc + m)));
            const __m512i kc = _mm512_sub_epi32(_mm512_add_epi32(pc, q), t10);
            // Along a row the key's low bits are constant: its order is that of the distance. The column
            // is found again afterwards (Retrouve).
            __m512i kr = kc;
            if (Bord)
                kr = _mm512_or_si512(kr, _mm512_load_si512(x.Masque + c));
            if (m == 0) {
                cb = kc;
            } else if (m == 1) {
                cs = _mm512_max_epu32(cb, kc);
                cb = _mm512_min_epu32(cb, kc);
            } else {
                cs = _mm512_min_epu32(cs, _mm512_max_epu32(cb, kc));
                cb = _mm512_min_epu32(cb, kc);
            }
            rs[m] = _mm512_min_epu32(rs[m], _mm512_max_epu32(rb[m], kr));
            rb[m] = _mm512_min_epu32(rb[m], kr);
        }
        __m512i ob = Charge(x.CB + c), os = Charge(x.CS + c);
        Fusionne(ob, os, cb, cs);
        Range(x.CB + c, ob);
        Range(x.CS + c, os);
    }
    for (int m = 0; m < MR; ++m)
        rbm[m] = rb[m], rsm[m] = rs[m];
}

// MR rows from r against the panel of vectors v0..v1-1.
template <int MR>
void Passage(const TContexte& x, int32_t r, int32_t rloc, int32_t v0, int32_t v1, int32_t vBord,
             const TVoisins& sortie) {
    __m512i rb[MR], rs[MR];
    for (int m = 0; m < MR; ++m)
        rb[m] = rs[m] = _mm512_set1_epi32(-1);
    for (int32_t v = v0; v < v1; v += VecteursParGroupe) {
        if (v == vBord)
            Groupe<MR, true>(x, r, rloc, v, rb, rs);
        else
            Groupe<MR, false>(x, r, rloc, v, rb, rs);
    }
    for (int m = 0; m < MR; ++m) {
        uint32_t b, s;
        Reduit(rb[m], rs[m], b, s);
        Fusionne(sortie.LigneMeilleure[r + m], sortie.LigneSeconde[r + m], ParPanneau(b, v0),
                 ParPanneau(s, v0));
    }
}

// The lowest column of the panel starting at vector v0 whose distance to row r is d (the panel holds the
// row's smallest distance d): the panel's 16 vectors measured again, 16 accumulators in flight.
__attribute__((noinline)) int32_t Retrouve(const TContexte& x, int32_t r, int32_t v0, int32_t v1, int32_t n2,
                                           uint32_t d) {
    __m512i acc[VecteursParPanneau];
    for (auto& a : acc)
        a = _mm512_setzero_si512();
    const uint8_t* bp = x.Bp + static_cast<size_t>(v0) * OctetsVecteur;
    const uint8_t* s = x.S + static_cast<size_t>(r) * 128;
    const int32_t nv = v1 - v0;
#pragma GCC unroll 32
    for (int t = 0; t < 32; ++t) {
        int32_t mot;
        std::memcpy(&mot, s + t * 4, 4);
        const __m512i a = _mm512_set1_epi32(mot);
        for (int k = 0; k < VecteursParPanneau; ++k)
            acc[k] = _mm512_dpbusd_epi32(acc[k], _mm512_load_si512(bp + k * OctetsVecteur + t * 64), a);
    }
    // The key with a local index of 0 is d * 512.
    const __m512i cible = _mm512_set1_epi32(static_cast<int32_t>(d << 9));
    const __m512i pc = _mm512_set1_epi32(static_cast<int32_t>(x.Pc[r]));
    for (int k = 0; k < nv; ++k) {
        const int32_t c = (v0 + k) * 16;
        if (c >= n2)
            break;
        const __m512i cle =
            _mm512_sub_epi32(_mm512_add_epi32(pc, _mm512_load_si512(x.Q + c)), _mm512_slli_epi32(acc[k], 10));
        uint32_t masque = _mm512_cmpeq_epi32_mask(cle, cible);
        if (n2 - c < 16)
            masque &= (1u << (n2 - c)) - 1u;
        if (masque != 0)
            return c + __builtin_ctz(masque);
    }
    return -1;
}

void Prepare(const TDescOctets& l, const TDescOctets& c, const TPlan& p, uint8_t* base) {
    uint8_t* s = base + p.S;
    const size_t octetsLignes = static_cast<size_t>(l.N) * 128;
    for (size_t i = 0; i < octetsLignes; i += 64)
        _mm512_store_si512(s + i, _mm512_xor_si512(_mm512_loadu_si512(l.Octets + i), _mm512_set1_epi8(-128)));
    uint32_t* pc = reinterpret_cast<uint32_t*>(base + p.Pc);
    for (int32_t i = 0; i < l.N; ++i)
        pc[i] = static_cast<uint32_t>(l.Normes[i]) << 9;

    uint8_t* bp = base + p.Bp;
    const size_t utiles = static_cast<size_t>(p.N2p / 16) * OctetsVecteur;
    std::memset(bp + utiles, 0, p.Q - p.Bp - utiles);
    uint32_t* q = reinterpret_cast<uint32_t*>(base + p.Q);
    uint32_t* masque = reinterpret_cast<uint32_t*>(base + p.Masque);
    for (int32_t j = 0; j < p.N2p; ++j) {
        uint8_t* colonne = bp + static_cast<size_t>(j / 16) * OctetsVecteur + static_cast<size_t>(j % 16) * 4;
        if (j < c.N) {
            const uint8_t* d = c.Octets + static_cast<size_t>(j) * 128;
            for (int t = 0; t < 32; ++t)
                std::memcpy(colonne + t * 64, d + t * 4, 4);
            q[j] = static_cast<uint32_t>(c.Normes[j] - 256 * c.Sommes[j]) << 9;
            masque[j] = 0;
        } else {
            for (int t = 0; t < 32; ++t)
                std::memset(colonne + t * 64, 0, 4);
            q[j] = 0;
            masque[j] = Vide;
        }
    }
}

void Voisins(const TDescOctets& l, const TDescOctets& c, void* travail, const TVoisins& sortie) {
    for (int32_t i = 0; i < l.N; ++i)
        sortie.LigneMeilleure[i] = sortie.LigneSeconde[i] = CleAbsente;
    for (int32_t j = 0; j < c.N; ++j)
        sortie.ColonneMeilleure[j] = sortie.ColonneSeconde[j] = CleAbsente;
    if (l.N == 0 || c.N == 0)
        return;
    const TPlan p = Plan(l.N, c.N);
    uint8_t* base = static_cast<uint8_t*>(travail);
    Prepare(l, c, p, base);
    const TContexte x = {base + p.S,
                         base + p.Bp,
                         reinterpret_cast<const uint32_t*>(base + p.Q),
                         reinterpret_cast<const uint32_t*>(base + p.Masque),
                         reinterpret_cast<const uint32_t*>(base + p.Pc),
                         reinterpret_cast<uint32_t*>(base + p.CB),
                         reinterpret_cast<uint32_t*>(base + p.CS)};
    const int32_t nVecteurs = p.N2p / 16;
    // The last group holds the padding columns, if any.
    const int32_t vBord = p.N2p > c.N ? nVecteurs - VecteursParGroupe : -1;
    for (int32_t r0 = 0; r0 < l.N; r0 += LignesParBloc) {
        const int32_t r1 = l.N - r0 < LignesParBloc ? l.N : r0 + LignesParBloc;
        std::memset(x.CB, 0xFF, static_cast<size_t>(p.N2p) * 4);
        std::memset(x.CS, 0xFF, static_cast<size_t>(p.N2p) * 4);
        for (int32_t v0 = 0; v0 < nVecteurs; v0 += VecteursParPanneau) {
            const int32_t v1 = nVecteurs - v0 < VecteursParPanneau ? nVecteurs : v0 + VecteursParPanneau;
            int32_t r = r0;
            for (; r + LignesParPassage <= r1; r += LignesParPassage)
                Passage<LignesParPassage>(x, r, r - r0, v0, v1, vBord, sortie);
            switch (r1 - r) {
            case 3:
                Passage<3>(x, r, r - r0, v0, v1, vBord, sortie);
                break;
            case 2:
                Passage<2>(x, r, r - r0, v0, v1, vBord, sortie);
                break;
            case 1:
                Passage<1>(x, r, r - r0, v0, v1, vBord, sortie);
                break;
            default:
                break;
            }
        }
        for (int32_t j = 0; j < c.N; ++j)
            Fusionne(sortie.ColonneMeilleure[j], sortie.ColonneSeconde[j], Elargit(x.CB[j], r0),
                     Elargit(x.CS[j], r0));
    }
    // Rows taken panel by panel, so that each panel is read from the first-level cache.
    int32_t* compte = reinterpret_cast<int32_t*>(base + p.Compte);
    int32_t* ordre = reinterpret_cast<int32_t*>(base + p.Ordre);
    const int32_t nPanneaux = (nVecteurs + VecteursParPanneau - 1) / VecteursParPanneau;
    std::memset(compte, 0, static_cast<size_t>(nPanneaux + 1) * 4);
    for (int32_t i = 0; i < l.N; ++i)
        ++compte[IndiceDeCle(sortie.LigneMeilleure[i]) / VecteursParPanneau + 1];
    for (int32_t k = 0; k < nPanneaux; ++k)
        compte[k + 1] += compte[k];
    for (int32_t i = 0; i < l.N; ++i)
        ordre[compte[IndiceDeCle(sortie.LigneMeilleure[i]) / VecteursParPanneau]++] = i;
    for (int32_t n = 0; n < l.N; ++n) {
        const int32_t i = ordre[n];
        uint64_t& b = sortie.LigneMeilleure[i];
        const int32_t v0 = IndiceDeCle(b);
        const int32_t v1 = nVecteurs - v0 < VecteursParPanneau ? nVecteurs : v0 + VecteursParPanneau;
        const int32_t j = Retrouve(x, i, v0, v1, c.N, DistanceDeCle(b));
        b = (b & ~static_cast<uint64_t>(0xFFFFFFFFu)) | static_cast<uint32_t>(j);
    }
}

} // namespace

const TNoyau NoyauAvx512 = {TTypeNoyau::Avx512, "avx512-vnni", TailleTravail, Voisins};
