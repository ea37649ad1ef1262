#pragma once
// Helpers of the decoding tests: a scratch folder made current, files written and read whole.
#include <gtest/gtest.h>

#include <Magick++.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "DossierTemporaire.h"
#include "Erreurs.h"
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

// The message of the error that `f` raises, "(aucune erreur)" when it raises none.
inline std::string Message(const std::function<void()>& f) {
    try {
        f();
    } catch (const EErreur& e) {
        return e.what();
    }
    return "(aucune erreur)";
}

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

// Minimal PSD writer: version 1, no layers, raw or PackBits (runs of literals only, or a repeat when a
// row is one value).
inline std::string Psd(const std::vector<uint8_t>& rgba, int l, int h, int mode, int canaux, int profondeur,
                       bool rle) {
    std::string s = "8BPS";
    auto entier = [&](uint32_t v, int octets) {
        for (int i = octets - 1; i >= 0; --i)
            s += static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    entier(1, 2);
    s += std::string(6, '\0');
    entier(static_cast<uint32_t>(canaux), 2);
    entier(static_cast<uint32_t>(h), 4);
    entier(static_cast<uint32_t>(l), 4);
    entier(static_cast<uint32_t>(profondeur), 2);
    entier(static_cast<uint32_t>(mode), 2);
    entier(0, 4);
    entier(4, 4);
    s += "abcd"; // an image resource block is skipped
    entier(0, 4);
    entier(rle ? 1 : 0, 2);
    auto valeur = [&](int c, int x, int y) -> uint8_t {
        const uint8_t* p = &rgba[static_cast<size_t>((y * l + x) * 4)];
        if (mode == 1)
            return c == 0 ? p[0] : p[3];
        return p[c];
    };
    std::vector<std::string> lignes;
    for (int c = 0; c < canaux; ++c)
        for (int y = 0; y < h; ++y) {
            std::string brut;
            for (int x = 0; x < l; ++x) {
                const uint8_t v = c < (mode == 1 ? 2 : 4) ? valeur(c, x, y) : 77;
                brut += static_cast<char>(v);
                if (profondeur == 16)
                    brut += static_cast<char>(v); // v * 257
            }
            if (!rle) {
                lignes.push_back(brut);
                continue;
            }
            std::string paquets;
            if (brut.find_first_not_of(brut[0]) == std::string::npos && brut.size() <= 128) {
                paquets += static_cast<char>(1 - static_cast<int>(brut.size()));
                paquets += brut[0];
            } else {
                for (size_t i = 0; i < brut.size(); i += 128) {
                    const std::string morceau = brut.substr(i, 128);
                    paquets += static_cast<char>(morceau.size() - 1);
                    paquets += morceau;
                }
            }
            lignes.push_back(paquets);
        }
    if (rle)
        for (const auto& p : lignes)
            entier(static_cast<uint32_t>(p.size()), 2);
    for (const auto& p : lignes)
        s += p;
    return s;
}

// CRC-32 of PNG chunks.
inline uint32_t Crc32(const std::string& octets) {
    uint32_t crc = 0xFFFFFFFFu;
    for (const char c : octets) {
        crc ^= static_cast<uint8_t>(c);
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// Writes v big-endian on `octets` bytes at `position`.
inline void Grand(std::string& s, size_t position, uint32_t v, int octets) {
    for (int i = 0; i < octets; ++i)
        s[position + static_cast<size_t>(i)] = static_cast<char>((v >> (8 * (octets - 1 - i))) & 0xFF);
}

// A picture of 37 x 23 written as PNG, JPEG, BMP and PSD ("png", "jpg", "bmp", "psd"), each with a header
// declaring largeur x hauteur instead: what a small file declaring a huge image looks like.
inline std::map<std::string, std::string> FichiersDeclarant(uint32_t largeur, uint32_t hauteur) {
    Magick::InitializeMagick(nullptr);
    const std::vector<uint8_t> motif = Motif(37, 23, false);
    Magick::Image m(37, 23, "RGBA", Magick::CharPixel, motif.data());
    std::map<std::string, std::string> r;
    for (const char* format : {"png", "jpg", "bmp"}) {
        Magick::Blob blob;
        m.magick(format);
        m.write(&blob);
        r[format].assign(static_cast<const char*>(blob.data()), blob.length());
    }
    std::string& png = r["png"];
    Grand(png, 16, largeur, 4); // IHDR width and height, then its CRC
    Grand(png, 20, hauteur, 4);
    Grand(png, 29, Crc32(png.substr(12, 17)), 4);
    std::string& jpeg = r["jpg"];
    const size_t sof = jpeg.find("\xFF\xC0");
    EXPECT_NE(sof, std::string::npos);
    Grand(jpeg, sof + 5, hauteur, 2);
    Grand(jpeg, sof + 7, largeur, 2);
    std::string& bmp = r["bmp"];
    for (int i = 0; i < 4; ++i) { // little-endian
        bmp[18 + static_cast<size_t>(i)] = static_cast<char>(largeur >> (8 * i));
        bmp[22 + static_cast<size_t>(i)] = static_cast<char>(hauteur >> (8 * i));
    }
    r["psd"] = Psd(motif, 37, 23, 3, 3, 8, false);
    Grand(r["psd"], 14, hauteur, 4);
    Grand(r["psd"], 18, largeur, 4);
    return r;
}
