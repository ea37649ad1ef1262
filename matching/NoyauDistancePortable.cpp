// Plain C++ version: the reference for the others, and the one every processor runs.
#include "NoyauCles.h"

namespace {

constexpr int32_t LargeurBloc = 64; // columns per block: 8 KB of descriptors stay in the first-level cache

int32_t Produit(const uint8_t* a, const uint8_t* b) {
    int32_t s = 0;
    for (int i = 0; i < 128; ++i)
        s += static_cast<int32_t>(a[i]) * static_cast<int32_t>(b[i]);
    return s;
}

size_t TailleTravail(int32_t, int32_t) {
    return 0;
}

void Voisins(const TDescOctets& l, const TDescOctets& c, void*, const TVoisins& s) {
    VideVoisins(s, l.N, c.N);
    for (int32_t j0 = 0; j0 < c.N; j0 += LargeurBloc) {
        const int32_t j1 = c.N - j0 < LargeurBloc ? c.N : j0 + LargeurBloc;
        for (int32_t i = 0; i < l.N; ++i) {
            const uint8_t* a = l.Octets + static_cast<size_t>(i) * 128;
            uint64_t lb = s.LigneMeilleure[i], ls = s.LigneSeconde[i];
            for (int32_t j = j0; j < j1; ++j) {
                // Exact: every term is a whole number below 2^24.
                const uint32_t d = static_cast<uint32_t>(
                    l.Normes[i] + c.Normes[j] - 2 * Produit(a, c.Octets + static_cast<size_t>(j) * 128));
                const uint64_t haut = static_cast<uint64_t>(d) << 32;
                Ajoute(lb, ls, haut | static_cast<uint32_t>(j));
                Ajoute(s.ColonneMeilleure[j], s.ColonneSeconde[j], haut | static_cast<uint32_t>(i));
            }
            s.LigneMeilleure[i] = lb;
            s.LigneSeconde[i] = ls;
        }
    }
}

} // namespace

const TNoyau NoyauPortable = {TTypeNoyau::Portable, "portable", TailleTravail, Voisins};
