// AVX2 version: 16-bit products (vpmaddwd), 8 columns per register.
//
// Exactness. Components stay whole numbers 0..255 held in 16 bits; vpmaddwd adds two products of at
// most 65 025 into a 32-bit lane, and the 64 steps sum to at most 8 323 200: T = a.b is exact. d =
// |a|^2 + |b|^2 - 2 T is a whole number from 0 to 8 323 200 < 2^23, so d * 512 + k (k < 512) fits an
// unsigned 32-bit lane: the 32-bit key of a block, k being the local index of the row (column keys) or
// of the column (row keys). It is computed modulo 2^32 as (|a|^2 * 512 + k_row) + |b|^2 * 512 - (T << 10),
// whose true value lies in 0..2^32 - 1, so the wrapped arithmetic gives it exactly.
#include <immintrin.h>

#include <cstring>

#include "NoyauCles.h"

namespace {

constexpr int32_t VecteursParPanneau = 16; // 128 columns (32 KB packed); local column index < 512
constexpr int32_t VecteursParGroupe = 2;
constexpr int32_t LignesParPassage = 2;   // 16 registers: 4 accumulators, 4 lane keys
constexpr size_t OctetsVecteur = 64 * 32; // one packed vector: 64 steps of 8 lanes x 2 x 2 bytes

struct TPlan {
    int32_t N2p; // columns rounded up to a whole group
    size_t S, Bp, Q, QC, Masque, Pc, CB, CS, Total;
};

TPlan Plan(int32_t n1, int32_t n2) {
    TPlan p{};
    const int32_t groupe = 8 * VecteursParGroupe;
    p.N2p = (n2 + groupe - 1) / groupe * groupe;
    const size_t n1s = static_cast<size_t>(n1), n2p = static_cast<size_t>(p.N2p);
    size_t o = 0;
    p.S = o, o += Arrondi(n1s * 256);
    p.Bp = o, o += n2p / 8 * OctetsVecteur;
    p.Q = o, o += Arrondi(n2p * 4);
    p.QC = o, o += Arrondi(n2p * 4);
    p.Masque = o, o += Arrondi(n2p * 4);
    p.Pc = o, o += Arrondi(n1s * 4);
    p.CB = o, o += Arrondi(n2p * 4);
    p.CS = o, o += Arrondi(n2p * 4);
    p.Total = o;
    return p;
}

size_t TailleTravail(int32_t n1, int32_t n2) {
    return Plan(n1, n2).Total;
}

inline __m256i Charge(const uint32_t* p) {
    return _mm256_load_si256(reinterpret_cast<const __m256i*>(p));
}
inline void Range(uint32_t* p, __m256i v) {
    _mm256_store_si256(reinterpret_cast<__m256i*>(p), v);
}

inline void Fusionne(__m256i& b, __m256i& s, __m256i b2, __m256i s2) {
    s = _mm256_min_epu32(_mm256_min_epu32(s, s2), _mm256_max_epu32(b, b2));
    b = _mm256_min_epu32(b, b2);
}

// The (smallest, second) pair of the 8 lanes.
inline void Reduit(__m256i b, __m256i s, uint32_t& mb, uint32_t& ms) {
    Fusionne(b, s, _mm256_permute2x128_si256(b, b, 0x01), _mm256_permute2x128_si256(s, s, 0x01));
    Fusionne(b, s, _mm256_shuffle_epi32(b, 0x4E), _mm256_shuffle_epi32(s, 0x4E));
    Fusionne(b, s, _mm256_shuffle_epi32(b, 0xB1), _mm256_shuffle_epi32(s, 0xB1));
    mb = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm256_castsi256_si128(b)));
    ms = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm256_castsi256_si128(s)));
}

struct TContexte {
    const uint8_t* S;
    const uint8_t* Bp;
    const uint32_t* Q;
    const uint32_t* QC;
    const uint32_t* Masque;
    const uint32_t* Pc;
    uint32_t* CB;
    uint32_t* CS;
};

// MR rows against one group of column vectors starting at vector v; updates the block's column keys
// and the rows' lane keys rb/rs.
template <int MR, bool Bord>
inline void Groupe(const TContexte& x, int32_t r, int32_t rloc, int32_t v, __m256i* rb, __m256i* rs) {
    __m256i acc[MR][VecteursParGroupe];
    for (int m = 0; m < MR; ++m)
        for (int k = 0; k < VecteursParGroupe; ++k)
            acc[m][k] = _mm256_setzero_si256();
    const uint8_t* bp = x.Bp + static_cast<size_t>(v) * OctetsVecteur;
    const uint8_t* s = x.S + static_cast<size_t>(r) * 256;
#pragma GCC unroll 8
    for (int t = 0; t < 64; ++t) {
        __m256i b[VecteursParGroupe];
        for (int k = 0; k < VecteursParGroupe; ++k) {
            b[k] = _mm256_load_si256(reinterpret_cast<const __m256i*>(bp + k * OctetsVecteur + t * 32));
            // Opaque to the compiler: it keeps the vector in a register for all rows rather than load it
            // again for each.
            __asm__("" : "+x"(b[k]));
        }
        for (int m = 0; m < MR; ++m) {
            int32_t mot;
            std::memcpy(&mot, s + m * 256 + t * 4, 4);
            const __m256i a = _mm256_set1_epi32(mot);
            for (int k = 0; k < VecteursParGroupe; ++k)
                acc[m][k] = _mm256_add_epi32(acc[m][k], _mm256_madd_epi16(b[k], a));
        }
    }
    for (int k = 0; k < VecteursParGroupe; ++k) {
        const int32_t c = (v + k) * 8;
        const __m256i q = Charge(x.Q + c);
        const __m256i qc = Charge(x.QC + c);
        __m256i cb = _mm256_set1_epi32(-1), cs = _mm256_set1_epi32(-1);
        for (int m = 0; m < MR; ++m) {
            const __m256i t10 = _mm256_slli_epi32(acc[m][k], 10);
            const __m256i pc = _mm256_set1_epi32(static_cast<int32_t>(x.Pc[r + m]));
            const __m256i kc =
                _mm256_sub_epi32(_mm256_add_epi32(_mm256_add_epi32(pc, _mm256_set1_epi32(rloc + m)), q), t10);
            __m256i kr = _mm256_sub_epi32(_mm256_add_epi32(pc, qc), t10);
            if (Bord)
                kr = _mm256_or_si256(kr, Charge(x.Masque + c));
            cs = _mm256_min_epu32(cs, _mm256_max_epu32(cb, kc));
            cb = _mm256_min_epu32(cb, kc);
            rs[m] = _mm256_min_epu32(rs[m], _mm256_max_epu32(rb[m], kr));
            rb[m] = _mm256_min_epu32(rb[m], kr);
        }
        __m256i ob = Charge(x.CB + c), os = Charge(x.CS + c);
        Fusionne(ob, os, cb, cs);
        Range(x.CB + c, ob);
        Range(x.CS + c, os);
    }
}

// MR rows from r against the panel of vectors v0..v1-1.
template <int MR>
void Passage(const TContexte& x, int32_t r, int32_t rloc, int32_t v0, int32_t v1, int32_t vBord,
             const TVoisins& sortie) {
    __m256i rb[MR], rs[MR];
    for (int m = 0; m < MR; ++m)
        rb[m] = rs[m] = _mm256_set1_epi32(-1);
    for (int32_t v = v0; v < v1; v += VecteursParGroupe) {
        if (v == vBord)
            Groupe<MR, true>(x, r, rloc, v, rb, rs);
        else
            Groupe<MR, false>(x, r, rloc, v, rb, rs);
    }
    for (int m = 0; m < MR; ++m) {
        uint32_t b, s;
        Reduit(rb[m], rs[m], b, s);
        Fusionne(sortie.LigneMeilleure[r + m], sortie.LigneSeconde[r + m], Elargit(b, v0 * 8),
                 Elargit(s, v0 * 8));
    }
}

void Prepare(const TDescOctets& l, const TDescOctets& c, const TPlan& p, uint8_t* base) {
    int16_t* s = reinterpret_cast<int16_t*>(base + p.S);
    const size_t octetsLignes = static_cast<size_t>(l.N) * 128;
    for (size_t i = 0; i < octetsLignes; ++i)
        s[i] = l.Octets[i];
    uint32_t* pc = reinterpret_cast<uint32_t*>(base + p.Pc);
    for (int32_t i = 0; i < l.N; ++i)
        pc[i] = static_cast<uint32_t>(l.Normes[i]) << 9;

    uint8_t* bp = base + p.Bp;
    uint32_t* q = reinterpret_cast<uint32_t*>(base + p.Q);
    uint32_t* qc = reinterpret_cast<uint32_t*>(base + p.QC);
    uint32_t* masque = reinterpret_cast<uint32_t*>(base + p.Masque);
    for (int32_t j = 0; j < p.N2p; ++j) {
        int16_t* colonne =
            reinterpret_cast<int16_t*>(bp + static_cast<size_t>(j / 8) * OctetsVecteur) + (j % 8) * 2;
        if (j < c.N) {
            const uint8_t* d = c.Octets + static_cast<size_t>(j) * 128;
            for (int t = 0; t < 64; ++t) {
                colonne[t * 16] = d[2 * t];
                colonne[t * 16 + 1] = d[2 * t + 1];
            }
            q[j] = static_cast<uint32_t>(c.Normes[j]) << 9;
            masque[j] = 0;
        } else {
            for (int t = 0; t < 64; ++t)
                colonne[t * 16] = colonne[t * 16 + 1] = 0;
            q[j] = 0;
            masque[j] = Vide;
        }
        qc[j] = q[j] + static_cast<uint32_t>(j % (8 * VecteursParPanneau));
    }
}

void Voisins(const TDescOctets& l, const TDescOctets& c, void* travail, const TVoisins& sortie) {
    VideVoisins(sortie, l.N, c.N);
    if (l.N == 0 || c.N == 0)
        return;
    const TPlan p = Plan(l.N, c.N);
    uint8_t* base = static_cast<uint8_t*>(travail);
    Prepare(l, c, p, base);
    const TContexte x = {base + p.S,
                         base + p.Bp,
                         reinterpret_cast<const uint32_t*>(base + p.Q),
                         reinterpret_cast<const uint32_t*>(base + p.QC),
                         reinterpret_cast<const uint32_t*>(base + p.Masque),
                         reinterpret_cast<const uint32_t*>(base + p.Pc),
                         reinterpret_cast<uint32_t*>(base + p.CB),
                         reinterpret_cast<uint32_t*>(base + p.CS)};
    const int32_t nVecteurs = p.N2p / 8;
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
            if (r < r1)
                Passage<1>(x, r, r - r0, v0, v1, vBord, sortie);
        }
        for (int32_t j = 0; j < c.N; ++j)
            Fusionne(sortie.ColonneMeilleure[j], sortie.ColonneSeconde[j], Elargit(x.CB[j], r0),
                     Elargit(x.CS[j], r0));
    }
}

} // namespace

const TNoyau NoyauAvx2 = {TTypeNoyau::Avx2, "avx2", TailleTravail, Voisins};
