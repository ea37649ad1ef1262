#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <random>
#include <vector>

#include "Reechantillonnage.h"

namespace {
TImageRGBA Image(int32_t l, int32_t h, const std::vector<uint8_t>& rgba) {
    TImageRGBA im = TImageRGBA::Cree(l, h);
    std::memcpy(im.Pixels.get(), rgba.data(), im.NbOctets());
    return im;
}

TImageRGBA Aleatoire(std::mt19937& gen, int32_t l, int32_t h, int transparence) {
    TImageRGBA im = TImageRGBA::Cree(l, h);
    std::uniform_int_distribution<int> octet(0, 255);
    for (size_t i = 0; i < im.NbOctets(); ++i)
        im.Pixels[i] = static_cast<uint8_t>(octet(gen));
    for (size_t i = 3; i < im.NbOctets(); i += 4) {
        const int tirage = octet(gen);
        // 0: opaque; 1: some transparent and some fully transparent pixels; 2: mostly fully transparent
        if (transparence == 0 || (transparence == 1 && tirage < 128))
            im.Pixels[i] = 255;
        else if (tirage < (transparence == 2 ? 230 : 170))
            im.Pixels[i] = 0;
    }
    return im;
}

// Brute force: every source pixel against every target pixel, overlaps as exact fractions of
// 1/(w*h) of a source pixel, each channel rounded half up.
std::vector<uint8_t> MoyenneReference(const TImageRGBA& s, int32_t w, int32_t h) {
    const int64_t W = s.Largeur, H = s.Hauteur;
    auto recouvrement = [](int64_t i, int64_t unite, int64_t t, int64_t pas) {
        // source [i*unite, (i+1)*unite) against target [t*pas, (t+1)*pas)
        const int64_t bas = std::max(i * unite, t * pas), haut = std::min((i + 1) * unite, (t + 1) * pas);
        return haut > bas ? haut - bas : 0;
    };
    std::vector<uint8_t> r(static_cast<size_t>(w * h * 4));
    for (int64_t y = 0; y < h; ++y)
        for (int64_t x = 0; x < w; ++x) {
            uint64_t ca[3] = {}, c[3] = {}, a = 0, aire = 0;
            for (int64_t j = 0; j < H; ++j)
                for (int64_t i = 0; i < W; ++i) {
                    const int64_t o = recouvrement(i, w, x, W) * recouvrement(j, h, y, H);
                    const uint8_t* p = &s.Pixels[static_cast<size_t>((j * W + i) * 4)];
                    for (int m = 0; m < 3; ++m) {
                        ca[m] += static_cast<uint64_t>(o) * p[3] * p[m];
                        c[m] += static_cast<uint64_t>(o) * p[m];
                    }
                    a += static_cast<uint64_t>(o) * p[3];
                    aire += static_cast<uint64_t>(o);
                }
            auto arrondi = [](uint64_t n, uint64_t d) { return static_cast<uint8_t>((2 * n + d) / (2 * d)); };
            uint8_t* o = &r[static_cast<size_t>((y * w + x) * 4)];
            for (int m = 0; m < 3; ++m)
                o[m] = a ? arrondi(ca[m], a) : arrondi(c[m], aire);
            o[3] = arrondi(a, aire);
        }
    return r;
}

std::vector<uint8_t> Octets(const TImageRGBA& im) {
    return {im.Pixels.get(), im.Pixels.get() + im.NbOctets()};
}

class Reechantillonnage : public testing::TestWithParam<bool> {
protected:
    void SetUp() override { ForceNoyauxPortables(GetParam()); }
    void TearDown() override { ForceNoyauxPortables(false); }
};
} // namespace

TEST_P(Reechantillonnage, ReductionEgaleLaReferenceExacte) {
    std::mt19937 gen(12345);
    for (int essai = 0; essai < 300; ++essai) {
        const int grand = essai < 250 ? 12 : 70; // wide enough rows for the vector loops
        const int32_t W = std::uniform_int_distribution<int32_t>(1, grand)(gen);
        const int32_t H = std::uniform_int_distribution<int32_t>(1, essai < 250 ? 12 : 9)(gen);
        const int32_t w = std::uniform_int_distribution<int32_t>(1, W)(gen);
        const int32_t h = std::uniform_int_distribution<int32_t>(1, H)(gen);
        const TImageRGBA s = Aleatoire(gen, W, H, essai % 3);
        SCOPED_TRACE(testing::Message()
                     << W << "x" << H << " -> " << w << "x" << h << " transparence " << essai % 3);
        ASSERT_EQ(Octets(Reechantillonne(s, w, h)), MoyenneReference(s, w, h));
    }
}

// Halving, the common case, has loops of its own: every width up to a few vectors, so that each tail
// length is met; then tall columns whose sums down reach the limit of 16 bits (512 rows into 2: a total
// of 512, whose pairs across would overflow 16 bits) or go past it (1024 rows into 2: 32-bit sums).
TEST_P(Reechantillonnage, MoitieAToutesLesLargeurs) {
    std::mt19937 gen(77);
    auto verifie = [&](int32_t W, int32_t H, int32_t h) {
        for (int transparence : {0, 1}) {
            const TImageRGBA s = Aleatoire(gen, W, H, transparence);
            SCOPED_TRACE(testing::Message() << W << "x" << H << " transparence " << transparence);
            ASSERT_EQ(Octets(Reechantillonne(s, W / 2, h)), MoyenneReference(s, W / 2, h));
        }
    };
    for (int32_t W = 2; W <= 80; ++W)
        verifie(W, 6, 3);
    for (const int32_t W : {16, 34, 50})
        for (const int32_t H : {512, 1024})
            verifie(W, H, 2);
}

TEST_P(Reechantillonnage, OpaqueDeclareOuConstateDonneLeMemeResultat) {
    std::mt19937 gen(7);
    TImageRGBA s = Aleatoire(gen, 37, 23, 0);
    const auto constate = Octets(Reechantillonne(s, 11, 9));
    s.Opaque = true;
    EXPECT_EQ(Octets(Reechantillonne(s, 11, 9)), constate);
    EXPECT_EQ(constate, MoyenneReference(s, 11, 9));
}

INSTANTIATE_TEST_SUITE_P(Noyaux, Reechantillonnage, testing::Values(true, false),
                         [](const testing::TestParamInfo<bool>& i) {
                             return i.param ? "Portables" : "Choisis";
                         });

TEST(Reechantillonnage, MemeTailleCopieExacte) {
    std::mt19937 gen(3);
    const TImageRGBA s = Aleatoire(gen, 5, 4, 2);
    EXPECT_EQ(Octets(Reechantillonne(s, 5, 4)), Octets(s));
}

TEST(Reechantillonnage, AgrandissementDemiCosinus) {
    // one row 0, 100, 250 grown to 9: the source pixels' centres fall on targets 1, 4 and 7
    const TImageRGBA s = Image(3, 1, {0, 0, 0, 255, 100, 100, 100, 255, 250, 250, 250, 255});
    const TImageRGBA r = Reechantillonne(s, 9, 2);
    ASSERT_EQ(r.Largeur, 9);
    ASSERT_EQ(r.Hauteur, 2);
    std::vector<int> ligne;
    for (int x = 0; x < 9; ++x) {
        ligne.push_back(r.Ligne(0)[4 * x]);
        EXPECT_EQ(r.Ligne(1)[4 * x], ligne.back());     // rows alike
        EXPECT_EQ(r.Ligne(0)[4 * x + 1], ligne.back()); // channels alike
        EXPECT_EQ(r.Ligne(0)[4 * x + 3], 255);          // still opaque
        if (x > 0) {
            EXPECT_GE(ligne[x], ligne[x - 1]) << x; // monotone
        }
    }
    EXPECT_EQ(ligne[0], 0);
    EXPECT_EQ(ligne[1], 0);
    EXPECT_EQ(ligne[4], 100);
    EXPECT_EQ(ligne[7], 250);
    EXPECT_EQ(ligne[8], 250);
    // a third of the way: 100 + 150 (1 - cos(pi/3)) / 2 = 137.5, rounded up
    EXPECT_EQ(ligne[5], 138);
    EXPECT_EQ(ligne[2], static_cast<int>(std::floor(100 * (1 - std::cos(std::numbers::pi / 3)) / 2 + 0.5)));
}

TEST(Reechantillonnage, AgrandissementPondereParOpacite) {
    // a transparent neighbour lends no colour; between two transparent pixels the colour is their mean
    const TImageRGBA s = Image(2, 1, {200, 10, 10, 255, 0, 0, 255, 0});
    const TImageRGBA r = Reechantillonne(s, 4, 1);
    for (int x = 0; x < 3; ++x)
        EXPECT_EQ(r.Ligne(0)[4 * x], 200) << x;
    EXPECT_EQ(r.Ligne(0)[3], 255);
    EXPECT_EQ(r.Ligne(0)[4 * 3 + 3], 0);
    const TImageRGBA t = Reechantillonne(Image(2, 1, {200, 0, 0, 0, 0, 0, 100, 0}), 3, 1);
    EXPECT_EQ(t.Ligne(0)[4], 100);
    EXPECT_EQ(t.Ligne(0)[6], 50);
    EXPECT_EQ(t.Ligne(0)[7], 0);
}

TEST(Reechantillonnage, AxeQuiReduitDAbord) {
    // columns 10, 20, 30, 41: shrunk across to 15, 36 (35.5 rounded up), grown down from 1 row to 3
    const TImageRGBA s = Image(4, 1, {10, 10, 10, 255, 20, 20, 20, 255, 30, 30, 30, 255, 41, 41, 41, 255});
    const TImageRGBA r = Reechantillonne(s, 2, 3);
    for (int y = 0; y < 3; ++y) {
        EXPECT_EQ(r.Ligne(y)[0], 15);
        EXPECT_EQ(r.Ligne(y)[4], 36);
    }
    // and the other way round
    const TImageRGBA c = Image(1, 4, {10, 10, 10, 255, 20, 20, 20, 255, 30, 30, 30, 255, 41, 41, 41, 255});
    const TImageRGBA d = Reechantillonne(c, 3, 2);
    for (int x = 0; x < 3; ++x) {
        EXPECT_EQ(d.Ligne(0)[4 * x], 15);
        EXPECT_EQ(d.Ligne(1)[4 * x], 36);
    }
}

TEST(Gris, ValeursConnues) {
    struct Cas {
        uint8_t r, g, b, gris;
    };
    const Cas cas[] = {{255, 0, 0, 76}, {0, 255, 0, 150},     {0, 0, 255, 29},      {200, 100, 50, 124},
                       {0, 0, 0, 0},    {255, 255, 255, 255}, {128, 128, 128, 128}, {1, 1, 1, 1}};
    for (const auto& c : cas)
        EXPECT_EQ(ValeurGris(c.r, c.g, c.b), c.gris) << int(c.r) << " " << int(c.g) << " " << int(c.b);
    TImageRGBA im = Image(2, 1, {255, 0, 0, 0, 200, 100, 50, 255});
    uint8_t sortie[2];
    ConvertitEnGris(im, sortie);
    EXPECT_EQ(sortie[0], 76);
    EXPECT_EQ(sortie[1], 124);
}

// The conversion of whole rows goes through vector loops that leave the pixels on a rounding boundary to
// the extended arithmetic: every colour, with each set of loops, gives the value of ValeurGris.
TEST(Gris, LignesCommePixelParPixel) {
    std::vector<uint8_t> rgba(size_t{1} << 26);
    for (size_t i = 0; i < rgba.size() / 4; ++i) {
        rgba[4 * i] = static_cast<uint8_t>(i >> 16);
        rgba[4 * i + 1] = static_cast<uint8_t>(i >> 8);
        rgba[4 * i + 2] = static_cast<uint8_t>(i);
        rgba[4 * i + 3] = static_cast<uint8_t>(i * 7);
    }
    std::vector<uint8_t> attendu(rgba.size() / 4), gris(rgba.size() / 4);
    for (size_t i = 0; i < attendu.size(); ++i)
        attendu[i] = ValeurGris(rgba[4 * i], rgba[4 * i + 1], rgba[4 * i + 2]);
    for (const bool portables : {true, false}) {
        ForceNoyauxPortables(portables);
        ConvertitEnGris(rgba.data(), gris.size(), gris.data());
        EXPECT_EQ(gris, attendu) << (portables ? "portables" : "choisis");
    }
    ForceNoyauxPortables(false);
}

TEST(Gris, EgaleLaFormuleEtendueSurToutesLesCouleurs) {
    for (int v = 0; v < 256; ++v)
        ASSERT_EQ(ValeurGris(uint8_t(v), uint8_t(v), uint8_t(v)), v);
    for (int r = 0; r < 256; ++r)
        for (int g = 0; g < 256; ++g)
            for (int b = 0; b < 256; ++b) {
                const long double v = 0.299L * (257 * r) + 0.587L * (257 * g) + 0.114L * (257 * b);
                const auto attendu = static_cast<uint8_t>(static_cast<long>(nearbyintl(v)) >> 8);
                ASSERT_EQ(ValeurGris(uint8_t(r), uint8_t(g), uint8_t(b)), attendu)
                    << r << " " << g << " " << b;
            }
}

namespace {
// Rows handed out one at a time as a decoder does: each call overwrites the one buffer, and asking for a
// row above the last one asked for fails the test.
class TLignesUneAUne : public TSourceLignes {
public:
    explicit TLignesUneAUne(const TImageRGBA& image)
        : TSourceLignes(image.Largeur, image.Hauteur, image.Opaque), Image(image),
          Tampon(static_cast<size_t>(image.Largeur) * 4) {}
    const uint8_t* Ligne(int32_t y) override {
        EXPECT_GE(y, Derniere);
        EXPECT_LT(y, Hauteur);
        Derniere = y;
        std::memcpy(Tampon.data(), Image.Ligne(y), Tampon.size());
        return Tampon.data();
    }
    int32_t Derniere = 0;

private:
    const TImageRGBA& Image;
    std::vector<uint8_t> Tampon;
};
} // namespace

// Resampling rows handed out one at a time gives the whole image's bytes, shrinking, growing or both,
// and reads every source row down to the last.
TEST_P(Reechantillonnage, LigneParLigneCommeImageEntiere) {
    std::mt19937 gen(2024);
    for (int essai = 0; essai < 200; ++essai) {
        const int32_t W = std::uniform_int_distribution<int32_t>(1, 80)(gen);
        const int32_t H = std::uniform_int_distribution<int32_t>(1, 20)(gen);
        const int32_t w = std::uniform_int_distribution<int32_t>(1, 2 * W)(gen);
        const int32_t h = std::uniform_int_distribution<int32_t>(1, 2 * H)(gen);
        TImageRGBA s = Aleatoire(gen, W, H, essai % 3);
        s.Opaque = essai % 3 == 0 && essai % 2 == 0;
        SCOPED_TRACE(testing::Message()
                     << W << "x" << H << " -> " << w << "x" << h << " transparence " << essai % 3);
        const TImageRGBA entiere = Reechantillonne(s, w, h);
        TLignesUneAUne source(s);
        TLignesReechantillonnees lignes(source, w, h);
        for (int32_t y = 0; y < h; ++y)
            ASSERT_EQ(0, std::memcmp(lignes.Ligne(y), entiere.Ligne(y), static_cast<size_t>(w) * 4)) << y;
        EXPECT_EQ(source.Derniere, H - 1);
    }
}
