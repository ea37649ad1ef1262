#pragma once
// Photographs made of descriptors, for the matching's tests and benchmark: random descriptors shaped like
// the extractor's, noisy copies of them, and a state that holds such photographs.
#include <algorithm>
#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "Format.h"
#include "ligaptmain.h"

using TDesc = std::array<uint8_t, 128>;

// Mostly small components, a few large ones, like the extractor's.
inline TDesc Aleatoire(std::mt19937& g) {
    TDesc d;
    std::exponential_distribution<double> e(1.0 / 30.0);
    for (auto& v : d)
        v = static_cast<uint8_t>(std::min(255.0, e(g)));
    return d;
}

// `d` with each component moved by at most `amplitude` either way, kept within 0..255.
inline TDesc Bruite(TDesc d, std::mt19937& g, int amplitude) {
    std::uniform_int_distribution<int> u(-amplitude, amplitude);
    for (auto& v : d)
        v = static_cast<uint8_t>(std::clamp(v + u(g), 0, 255));
    return d;
}

// Puts the photographs into `etat` (named P0, P1, ...): their list, their keypoints in order and each
// one's range of them. Pairs and parameters are left to the caller.
inline void RemplitPhotos(TEtat& etat, const std::vector<std::vector<TDesc>>& photos) {
    etat.NbPhotos = static_cast<int32_t>(photos.size());
    etat.ListePhotos.clear();
    etat.IKeys.clear();
    size_t total = 0;
    for (const auto& p : photos)
        total += p.size();
    etat.Keys = TKey(total);
    int32_t k = 0;
    for (size_t p = 0; p < photos.size(); ++p) {
        etat.ListePhotos.push_back(TEntreePhoto{Formate("P%d", {static_cast<long long>(p)}), nullptr});
        etat.IKeys.push_back(IKey{k, k + static_cast<int32_t>(photos[p].size()) - 1});
        for (const TDesc& d : photos[p]) {
            etat.Keys[static_cast<size_t>(k)].Photo = static_cast<int32_t>(p);
            for (int c = 0; c < 128; ++c)
                etat.Keys[static_cast<size_t>(k)].Desc[c] = d[static_cast<size_t>(c)];
            ++k;
        }
    }
}

// Removes every link, so that the matching can run again on the same keypoints.
inline void EffaceLiens(TEtat& etat) {
    for (Key& k : etat.Keys)
        k.Liens.clear();
}
