// AVX-512 version: 8-bit dot products with VNNI (vpdpbusd), 16 columns per register.
//
// Exactness. vpdpbusd multiplies unsigned bytes by signed bytes. The columns' bytes b (0..255) are the
// unsigned operand; the rows' bytes are moved to s = 127 - a (-128..127, the byte a ^ 0x7F read as
// signed). With T = sum b_i s_i,
//     a.b = 127 sum(b) - T,   d = |a|^2 + |b|^2 - 2 a.b = |a|^2 + C + 2 T,   C = |b|^2 - 254 sum(b).
// C is split as 2 H + e (e = 0 or 1). d is a whole number from 0 to 128 * 255^2 = 8 323 200 < 2^23, so
// d * 512 + k (k < 512, the row's index in its block of 512 rows) fits an unsigned 32-bit lane: the key
// of a block,
//     key = 1024 (H + T) + 512 e + (512 |a|^2 + k).
// The accumulator starts at H: after the 32 steps it holds H + T (|H| < 2^21 and |T| <= 128 * 255 * 128,
// exact in 32 bits; vpdpbusd adds four products of at most 32 640 in magnitude at a time, without
// saturation). Shifted by 10 with e in bit 9, plus the row's term, it gives the key modulo 2^32; the
// true key lies in 0..2^32 - 1, so the wrapped arithmetic gives it exactly. Two operations per 16 keys
// (one where the processor shifts two registers as one, vpshldd).
//
// One key serves both directions: down a column it orders by distance, then row; along a row k is
// constant, so it orders by distance alone.
//
// Only smallest keys are kept while measuring: for every row the smallest of each panel of 240 columns,
// for every column the smallest of each group of 4 rows measured together (a tile), and of these the
// smallest and the second smallest. The second smallest of the whole multiset is the smaller of the
// second smallest of these minima and the second smallest within the part holding the smallest: that
// part is measured again at the end (one panel per row, at most three distances per column), which also
// gives the lowest column at the row's smallest distance.
#include <immintrin.h>

#include <atomic>
#include <cstring>

#include "NoyauCles.h"

// g++ 12 sees the deliberately undefined registers of its own AVX-512 headers as uninitialised.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"

namespace {

constexpr int32_t VecteursParPanneau = 15; // 240 columns (30 KB packed): stay in the first-level cache
constexpr int32_t ColonnesParPanneau = 16 * VecteursParPanneau;
constexpr int32_t VecteursParGroupe = 5;
constexpr int32_t LignesParPassage = 4;   // 20 accumulators in flight; also the columns' tile
constexpr size_t OctetsVecteur = 32 * 64; // one packed vector: 32 steps of 16 lanes x 4 bytes

std::atomic<bool> SansVbmi2{false};

struct TPlan {
    int32_t N2p;       // columns rounded up to a whole group
    int32_t NPanneaux; // panels, the last one padded with zero vectors
    size_t S, R, Bp, H, E9, E31, Masque, CB, CS, Ordre, Compte, Total;
};

TPlan Plan(int32_t n1, int32_t n2) {
    TPlan p{};
    const int32_t groupe = 16 * VecteursParGroupe;
    p.N2p = (n2 + groupe - 1) / groupe * groupe;
    p.NPanneaux = (n2 + ColonnesParPanneau - 1) / ColonnesParPanneau;
    const size_t n1s = static_cast<size_t>(n1), n2p = static_cast<size_t>(p.N2p);
    const size_t n2t = static_cast<size_t>(p.NPanneaux) * ColonnesParPanneau;
    size_t o = 0;
    p.S = o, o += Arrondi(n1s * 128);
    p.R = o, o += Arrondi(n1s * 4);
    // Whole panels: Retrouve measures a panel without tests.
    p.Bp = o, o += n2t / 16 * OctetsVecteur;
    p.H = o, o += n2t * 4;
    p.E9 = o, o += n2t * 4;
    p.E31 = o, o += n2t * 4;
    p.Masque = o, o += n2t * 4;
    p.CB = o, o += Arrondi(n2p * 4);
    p.CS = o, o += Arrondi(n2p * 4);
    p.Ordre = o, o += Arrondi(n1s * 4);
    p.Compte = o, o += Arrondi(static_cast<size_t>(p.NPanneaux + 2) * 4);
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

// A load the compiler must not merge with another of the same address: each accumulator starts from
// its own load rather than from a copy of one register.
inline __m512i ChargeDistincte(const int32_t* p) {
    __m512i v;
    __asm__ volatile("vmovdqa32 %1, %0" : "=v"(v) : "m"(*reinterpret_cast<const __m512i*>(p)));
    return v;
}

// (acc << 10) | (e << 9): with vpshldd (the lane of e31 holds e in bit 31), else shift and or.
template <bool Vbmi2> inline __m512i Decale(__m512i acc, const uint32_t* e9, const uint32_t* e31) {
    if constexpr (Vbmi2) {
        // Written out: the instruction set of this file does not include it, the processor is asked.
        __m512i r;
        __asm__("vpshldd $10, %2, %1, %0" : "=v"(r) : "v"(acc), "m"(*reinterpret_cast<const __m512i*>(e31)));
        return r;
    } else {
        (void)e31;
        return _mm512_or_si512(_mm512_slli_epi32(acc, 10), _mm512_load_si512(e9));
    }
}

// A row's 32-bit key with the first vector of its panel in place of the index: the column itself is
// found again once the smallest distance is known.
inline uint64_t ParPanneau(uint32_t cle, int32_t v0) {
    if (cle == Vide)
        return CleAbsente;
    return (static_cast<uint64_t>(cle >> 9) << 32) | static_cast<uint32_t>(v0);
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

// The smallest lane of each of four registers, reduced together.
inline void MinimaQuatre(__m512i v0, __m512i v1, __m512i v2, __m512i v3, uint32_t* m) {
    const __m512i a = _mm512_min_epu32(_mm512_shuffle_i32x4(v0, v1, _MM_SHUFFLE(1, 0, 1, 0)),
                                       _mm512_shuffle_i32x4(v0, v1, _MM_SHUFFLE(3, 2, 3, 2)));
    const __m512i b = _mm512_min_epu32(_mm512_shuffle_i32x4(v2, v3, _MM_SHUFFLE(1, 0, 1, 0)),
                                       _mm512_shuffle_i32x4(v2, v3, _MM_SHUFFLE(3, 2, 3, 2)));
    __m512i c = _mm512_min_epu32(_mm512_shuffle_i32x4(a, b, _MM_SHUFFLE(2, 0, 2, 0)),
                                 _mm512_shuffle_i32x4(a, b, _MM_SHUFFLE(3, 1, 3, 1)));
    c = _mm512_min_epu32(c, _mm512_shuffle_epi32(c, _MM_PERM_BADC));
    c = _mm512_min_epu32(c, _mm512_shuffle_epi32(c, _MM_PERM_CDAB));
    alignas(64) uint32_t t[16];
    _mm512_store_si512(t, c);
    m[0] = t[0], m[1] = t[4], m[2] = t[8], m[3] = t[12];
}

// The lane-wise smallest of N registers, as a tree: a short chain.
template <int N> inline __m512i MinArbre(const __m512i* v) {
    if constexpr (N == 1)
        return v[0];
    else
        return _mm512_min_epu32(MinArbre<N / 2>(v), MinArbre<N - N / 2>(v + N / 2));
}

// acc[m][k] += the products of row m (its moved bytes at ligne(m)) by the column vector k from bp, over
// the 32 steps of four bytes.
template <int NR, int NV, class TLigne>
__attribute__((always_inline)) inline void Produits(__m512i (&acc)[NR][NV], const uint8_t* bp, TLigne ligne) {
    // Fully unrolled: the accumulators then stay in registers, with no copies between steps.
#pragma GCC unroll 64
    for (int t = 0; t < 32; ++t) {
        __m512i b[NV];
        for (int k = 0; k < NV; ++k) {
            b[k] = _mm512_load_si512(bp + k * OctetsVecteur + t * 64);
            // Opaque to the compiler: it keeps the vector in a register for all rows rather than load it
            // again for each (the loads, not the products, would then bound the loop).
            __asm__("" : "+v"(b[k]));
        }
        for (int m = 0; m < NR; ++m) {
            int32_t mot;
            std::memcpy(&mot, ligne(m) + t * 4, 4);
            const __m512i a = _mm512_set1_epi32(mot);
            for (int k = 0; k < NV; ++k)
                acc[m][k] = _mm512_dpbusd_epi32(acc[m][k], b[k], a);
        }
    }
}

struct TContexte {
    const uint8_t* S;
    const uint8_t* Bp;
    const int32_t* H;
    const uint32_t* E9;
    const uint32_t* E31;
    const uint32_t* Masque;
    const uint32_t* R;
    uint32_t* CB;
    uint32_t* CS;
};

// MR rows against one group of 5 column vectors starting at vector v: the rows' smallest keys per lane
// (rb), the tile's smallest key per column into the block's column pairs.
template <int MR, bool Vbmi2, bool Bord>
__attribute__((always_inline)) inline void Groupe(const TContexte& x, int32_t r, int32_t v, __m512i* rb) {
    const int32_t c0 = v * 16;
    __m512i acc[MR][VecteursParGroupe];
    for (int m = 0; m < MR; ++m)
        for (int k = 0; k < VecteursParGroupe; ++k)
            acc[m][k] = ChargeDistincte(x.H + c0 + 16 * k);
    const uint8_t* bp = x.Bp + static_cast<size_t>(v) * OctetsVecteur;
    const uint8_t* s = x.S + static_cast<size_t>(r) * 128;
    // Opaque: otherwise the compiler follows each of the addresses of the loop across groups and keeps
    // them on the stack, instead of one base and constant offsets.
    __asm__("" : "+r"(s), "+r"(bp));
    Produits(acc, bp, [s](int m) { return s + m * 128; });
#pragma GCC unroll 4
    for (int k = 0; k < VecteursParGroupe; ++k) {
        const int32_t c = c0 + 16 * k;
        __m512i cle[MR];
#pragma GCC unroll 4
        for (int m = 0; m < MR; ++m) {
            cle[m] = _mm512_add_epi32(Decale<Vbmi2>(acc[m][k], x.E9 + c, x.E31 + c),
                                      _mm512_set1_epi32(static_cast<int32_t>(x.R[r + m])));
            // Padding columns must not reach a row's minimum; for the columns they are never read.
            if (Bord)
                rb[m] = _mm512_min_epu32(rb[m], _mm512_or_si512(cle[m], _mm512_load_si512(x.Masque + c)));
            else
                rb[m] = _mm512_min_epu32(rb[m], cle[m]);
        }
        const __m512i t = MinArbre<MR>(cle);
        const __m512i ob = Charge(x.CB + c), os = Charge(x.CS + c);
        Range(x.CS + c, _mm512_min_epu32(os, _mm512_max_epu32(ob, t)));
        Range(x.CB + c, _mm512_min_epu32(ob, t));
    }
}

// MR rows from r against the panel of vectors v0..v1-1; the panel's smallest key joins each row's pair.
template <int MR, bool Vbmi2>
__attribute__((noinline)) void Passage(const TContexte& x, int32_t r, int32_t v0, int32_t v1, int32_t vBord,
                                       const TVoisins& sortie) {
    constexpr int MR4 = (MR + 3) / 4 * 4;
    __m512i rb[MR4];
    for (auto& v : rb)
        v = _mm512_set1_epi32(-1);
    for (int32_t v = v0; v < v1; v += VecteursParGroupe) {
        if (v == vBord)
            Groupe<MR, Vbmi2, true>(x, r, v, rb);
        else
            Groupe<MR, Vbmi2, false>(x, r, v, rb);
    }
    uint32_t b[MR4];
    for (int m = 0; m < MR4; m += 4)
        MinimaQuatre(rb[m], rb[m + 1], rb[m + 2], rb[m + 3], b + m);
    for (int m = 0; m < MR; ++m)
        Fusionne(sortie.LigneMeilleure[r + m], sortie.LigneSeconde[r + m], ParPanneau(b[m], v0), CleAbsente);
}

// The panel starting at vector v0 measured again for NR rows whose smallest distance d[n] it holds (the
// rows share each column vector loaded): for each, the lowest column at d[n] (j[n]), and the panel's own
// second smallest distance (seconde[n], Vide when the panel has a single column). Taken 5 vectors at a
// time so that the accumulators of two rows stay in registers.
template <int NR, bool Vbmi2>
__attribute__((noinline)) void Retrouve(const TContexte& x, const int32_t* r, int32_t v0, const uint32_t* d,
                                        int32_t* j, uint32_t* seconde) {
    constexpr int Tranche = 5;
    static_assert(VecteursParPanneau % Tranche == 0);
    // The lowest column at the target is kept per lane, as a masked minimum of column numbers: the
    // comparison's mask never leaves the mask registers. Widened to a 32-bit integer, g++ 12 may spill it
    // with a 16-bit store and reload it with a 32-bit load, whose upper half is then whatever the stack
    // held (seen in the ThreadSanitizer build, where the instrumentation's calls force the spills).
    __m512i pr[NR], cible[NR], b[NR], sec[NR], col[NR];
    const uint8_t* s[NR];
    const __m512i rang = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    for (int n = 0; n < NR; ++n) {
        pr[n] = _mm512_set1_epi32(static_cast<int32_t>(x.R[r[n]]));
        cible[n] = _mm512_set1_epi32(static_cast<int32_t>((d[n] << 9) | (x.R[r[n]] & 511)));
        b[n] = sec[n] = col[n] = _mm512_set1_epi32(-1);
        s[n] = x.S + static_cast<size_t>(r[n]) * 128;
    }
    for (int32_t v = v0; v < v0 + VecteursParPanneau; v += Tranche) {
        const int32_t c0 = v * 16;
        __m512i acc[NR][Tranche];
        for (int n = 0; n < NR; ++n)
            for (int k = 0; k < Tranche; ++k)
                acc[n][k] = ChargeDistincte(x.H + c0 + 16 * k);
        Produits(acc, x.Bp + static_cast<size_t>(v) * OctetsVecteur, [&s](int n) { return s[n]; });
        for (int k = 0; k < Tranche; ++k) {
            const int32_t c = c0 + 16 * k;
            for (int n = 0; n < NR; ++n) {
                const __m512i cle =
                    _mm512_or_si512(_mm512_add_epi32(Decale<Vbmi2>(acc[n][k], x.E9 + c, x.E31 + c), pr[n]),
                                    _mm512_load_si512(x.Masque + c));
                col[n] = _mm512_mask_min_epu32(col[n], _mm512_cmpeq_epi32_mask(cle, cible[n]), col[n],
                                               _mm512_add_epi32(rang, _mm512_set1_epi32(c)));
                sec[n] = _mm512_min_epu32(sec[n], _mm512_max_epu32(b[n], cle));
                b[n] = _mm512_min_epu32(b[n], cle);
            }
        }
    }
    for (int n = 0; n < NR; ++n) {
        uint32_t mb, ms;
        Reduit(b[n], sec[n], mb, ms);
        seconde[n] = ms == Vide ? Vide : ms >> 9;
        j[n] = static_cast<int32_t>(_mm512_reduce_min_epu32(col[n]));
    }
}

// Squared distance between row i and column j, exactly, from the rows' moved bytes.
inline uint32_t Distance(const TContexte& x, const TDescOctets& l, const TDescOctets& c, int32_t i,
                         int32_t j) {
    const uint8_t* s = x.S + static_cast<size_t>(i) * 128;
    const uint8_t* b = c.Octets + static_cast<size_t>(j) * 128;
    __m512i acc = _mm512_dpbusd_epi32(_mm512_setzero_si512(), _mm512_loadu_si512(b), _mm512_load_si512(s));
    acc = _mm512_dpbusd_epi32(acc, _mm512_loadu_si512(b + 64), _mm512_load_si512(s + 64));
    const int32_t t = _mm512_reduce_add_epi32(acc);
    const int32_t ab = 127 * c.Sommes[j] - t;
    return static_cast<uint32_t>(l.Normes[i] + c.Normes[j] - 2 * ab);
}

void Prepare(const TDescOctets& l, const TDescOctets& c, const TPlan& p, uint8_t* base) {
    uint8_t* s = base + p.S;
    const size_t octetsLignes = static_cast<size_t>(l.N) * 128;
    for (size_t i = 0; i < octetsLignes; i += 64)
        _mm512_store_si512(s + i, _mm512_xor_si512(_mm512_loadu_si512(l.Octets + i), _mm512_set1_epi8(0x7F)));
    uint32_t* rr = reinterpret_cast<uint32_t*>(base + p.R);
    for (int32_t i = 0; i < l.N; ++i)
        rr[i] = (static_cast<uint32_t>(l.Normes[i]) << 9) | static_cast<uint32_t>(i % LignesParBloc);

    uint8_t* bp = base + p.Bp;
    const int32_t n2t = p.NPanneaux * ColonnesParPanneau;
    int32_t* h = reinterpret_cast<int32_t*>(base + p.H);
    uint32_t* e9 = reinterpret_cast<uint32_t*>(base + p.E9);
    uint32_t* e31 = reinterpret_cast<uint32_t*>(base + p.E31);
    uint32_t* masque = reinterpret_cast<uint32_t*>(base + p.Masque);
    for (int32_t j = 0; j < n2t; ++j) {
        uint8_t* colonne = bp + static_cast<size_t>(j / 16) * OctetsVecteur + static_cast<size_t>(j % 16) * 4;
        if (j < c.N) {
            const uint8_t* d = c.Octets + static_cast<size_t>(j) * 128;
            for (int t = 0; t < 32; ++t)
                std::memcpy(colonne + t * 64, d + t * 4, 4);
            const int32_t cc = c.Normes[j] - 254 * c.Sommes[j];
            const uint32_t e = static_cast<uint32_t>(cc) & 1u;
            h[j] = cc >> 1;
            e9[j] = e << 9;
            e31[j] = e << 31;
            masque[j] = 0;
        } else {
            for (int t = 0; t < 32; ++t)
                std::memset(colonne + t * 64, 0, 4);
            h[j] = 0;
            e9[j] = e31[j] = 0;
            masque[j] = Vide;
        }
    }
}

// The block's column pairs join the whole pairs, 8 columns at a time.
void FusionneColonnes(const TContexte& x, int32_t n2, int32_t r0, const TVoisins& sortie) {
    const __m512i base = _mm512_set1_epi64(r0), neuf = _mm512_set1_epi64(511),
                  vide = _mm512_set1_epi64(static_cast<int64_t>(Vide)), absente = _mm512_set1_epi64(-1);
    auto elargit = [&](const uint32_t* p) {
        const __m512i w = _mm512_cvtepu32_epi64(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)));
        const __m512i cle = _mm512_or_si512(_mm512_slli_epi64(_mm512_srli_epi64(w, 9), 32),
                                            _mm512_add_epi64(_mm512_and_si512(w, neuf), base));
        return _mm512_mask_mov_epi64(cle, _mm512_cmpeq_epi64_mask(w, vide), absente);
    };
    int32_t j = 0;
    for (; j + 8 <= n2; j += 8) {
        const __m512i b2 = elargit(x.CB + j), s2 = elargit(x.CS + j);
        const __m512i b = _mm512_loadu_si512(sortie.ColonneMeilleure + j);
        const __m512i s = _mm512_loadu_si512(sortie.ColonneSeconde + j);
        _mm512_storeu_si512(sortie.ColonneSeconde + j,
                            _mm512_min_epu64(_mm512_min_epu64(s, s2), _mm512_max_epu64(b, b2)));
        _mm512_storeu_si512(sortie.ColonneMeilleure + j, _mm512_min_epu64(b, b2));
    }
    for (; j < n2; ++j)
        Fusionne(sortie.ColonneMeilleure[j], sortie.ColonneSeconde[j], Elargit(x.CB[j], r0),
                 Elargit(x.CS[j], r0));
}

// The last n < LignesParPassage rows of a block.
template <int N, bool Vbmi2>
void Reste(int32_t n, const TContexte& x, int32_t r, int32_t v0, int32_t v1, int32_t vBord,
           const TVoisins& sortie) {
    if constexpr (N > 0) {
        if (n == N)
            Passage<N, Vbmi2>(x, r, v0, v1, vBord, sortie);
        else
            Reste<N - 1, Vbmi2>(n, x, r, v0, v1, vBord, sortie);
    }
}

template <bool Vbmi2>
void Calcule(const TDescOctets& l, const TDescOctets& c, const TPlan& p, uint8_t* base,
             const TVoisins& sortie) {
    const TContexte x = {base + p.S,
                         base + p.Bp,
                         reinterpret_cast<const int32_t*>(base + p.H),
                         reinterpret_cast<const uint32_t*>(base + p.E9),
                         reinterpret_cast<const uint32_t*>(base + p.E31),
                         reinterpret_cast<const uint32_t*>(base + p.Masque),
                         reinterpret_cast<const uint32_t*>(base + p.R),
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
                Passage<LignesParPassage, Vbmi2>(x, r, v0, v1, vBord, sortie);
            Reste<LignesParPassage - 1, Vbmi2>(r1 - r, x, r, v0, v1, vBord, sortie);
        }
        FusionneColonnes(x, c.N, r0, sortie);
    }

    // Rows: their best panel measured again, rows taken panel by panel so that each panel is read from the
    // first-level cache.
    int32_t* compte = reinterpret_cast<int32_t*>(base + p.Compte);
    int32_t* ordre = reinterpret_cast<int32_t*>(base + p.Ordre);
    std::memset(compte, 0, static_cast<size_t>(p.NPanneaux + 1) * 4);
    for (int32_t i = 0; i < l.N; ++i)
        ++compte[IndiceDeCle(sortie.LigneMeilleure[i]) / VecteursParPanneau + 1];
    for (int32_t k = 0; k < p.NPanneaux; ++k)
        compte[k + 1] += compte[k];
    for (int32_t i = 0; i < l.N; ++i)
        ordre[compte[IndiceDeCle(sortie.LigneMeilleure[i]) / VecteursParPanneau]++] = i;
    // Two rows at a time when they share their panel.
    for (int32_t n = 0; n < l.N;) {
        int32_t i[2], j[2];
        uint32_t d[2], seconde[2];
        int nr = 0;
        const int32_t v0 = IndiceDeCle(sortie.LigneMeilleure[ordre[n]]);
        for (; nr < 2 && n < l.N && IndiceDeCle(sortie.LigneMeilleure[ordre[n]]) == v0; ++nr, ++n) {
            i[nr] = ordre[n];
            d[nr] = DistanceDeCle(sortie.LigneMeilleure[i[nr]]);
        }
        if (nr == 2)
            Retrouve<2, Vbmi2>(x, i, v0, d, j, seconde);
        else
            Retrouve<1, Vbmi2>(x, i, v0, d, j, seconde);
        for (int m = 0; m < nr; ++m) {
            uint64_t& b = sortie.LigneMeilleure[i[m]];
            b = (b & ~static_cast<uint64_t>(0xFFFFFFFFu)) | static_cast<uint32_t>(j[m]);
            if (seconde[m] != Vide)
                sortie.LigneSeconde[i[m]] =
                    Min(sortie.LigneSeconde[i[m]], static_cast<uint64_t>(seconde[m]) << 32);
        }
    }

    // Columns: the other rows of the tile holding the smallest.
    for (int32_t j = 0; j < c.N; ++j) {
        const int32_t i = IndiceDeCle(sortie.ColonneMeilleure[j]);
        const int32_t r0 = i / LignesParBloc * LignesParBloc;
        const int32_t debut = r0 + (i - r0) / LignesParPassage * LignesParPassage;
        const int32_t r1 = l.N - r0 < LignesParBloc ? l.N : r0 + LignesParBloc;
        const int32_t fin = r1 - debut < LignesParPassage ? r1 : debut + LignesParPassage;
        for (int32_t k = debut; k < fin; ++k)
            if (k != i)
                sortie.ColonneSeconde[j] =
                    Min(sortie.ColonneSeconde[j],
                        (static_cast<uint64_t>(Distance(x, l, c, k, j)) << 32) | static_cast<uint32_t>(k));
    }
}

void Voisins(const TDescOctets& l, const TDescOctets& c, void* travail, const TVoisins& sortie) {
    VideVoisins(sortie, l.N, c.N);
    if (l.N == 0 || c.N == 0)
        return;
    const TPlan p = Plan(l.N, c.N);
    uint8_t* base = static_cast<uint8_t*>(travail);
    Prepare(l, c, p, base);
    static const bool vbmi2 = __builtin_cpu_supports("avx512vbmi2");
    if (vbmi2 && !SansVbmi2.load(std::memory_order_relaxed))
        Calcule<true>(l, c, p, base, sortie);
    else
        Calcule<false>(l, c, p, base, sortie);
}

} // namespace

void NoyauAvx512SansVbmi2(bool sans) {
    SansVbmi2.store(sans, std::memory_order_relaxed);
}

const TNoyau NoyauAvx512 = {TTypeNoyau::Avx512, "avx512-vnni", TailleTravail, Voisins};
