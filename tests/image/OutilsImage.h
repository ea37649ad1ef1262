#pragma once
// Helpers of the decoding tests: a scratch folder made current, files written and read whole.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "DossierTemporaire.h"
#include "Reechantillonnage.h"

class DossierTemporaire : public testing::Test {
protected:
    void SetUp() override {
        ancien = std::filesystem::current_path();
        std::filesystem::current_path(dossier.Chemin);
    }
    void TearDown() override { std::filesystem::current_path(ancien); }
    TDossierTemporaire dossier;
    std::filesystem::path ancien;
};

inline void EcritFichier(const std::string& nom, const std::string& contenu) {
    std::FILE* f = std::fopen(nom.c_str(), "wb");
    ASSERT_NE(f, nullptr) << nom;
    ASSERT_EQ(std::fwrite(contenu.data(), 1, contenu.size(), f), contenu.size());
    std::fclose(f);
}

inline std::vector<uint8_t> Octets(const TImageRGBA& im) {
    return {im.Pixels.get(), im.Pixels.get() + im.NbOctets()};
}

// A test picture of few colours (so that palette formats keep it exactly), with horizontal and vertical
// structure (so that a transposed or shifted decode shows).
inline std::vector<uint8_t> Motif(int l, int h, bool transparence) {
    static const uint8_t couleurs[8][3] = {{0, 0, 0},     {255, 255, 255}, {200, 30, 40},   {20, 180, 60},
                                           {30, 60, 220}, {250, 220, 10},  {128, 128, 128}, {90, 40, 160}};
    std::vector<uint8_t> p(static_cast<size_t>(l * h * 4));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < l; ++x) {
            const int c = (x / 3 + 2 * (y / 4)) % 8;
            uint8_t* o = &p[static_cast<size_t>((y * l + x) * 4)];
            o[0] = couleurs[c][0];
            o[1] = couleurs[c][1];
            o[2] = couleurs[c][2];
            o[3] = transparence ? static_cast<uint8_t>(x < l / 2 ? 255 : (y % 2 ? 0 : 128)) : 255;
        }
    return p;
}
