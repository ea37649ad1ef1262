// The memory that the reduction of one photograph reserves against what it takes: for each variant of each
// format, a photograph of a few megapixels reduced by 2 in a fresh process (tests/outils/MesureDecodage),
// whose peak resident memory must stay within the reservation, and the reservation within one and a half
// times that peak, so that large photographs are neither let through beyond the memory there is nor
// refused or serialised for nothing (formats without a rule of their own, reserved for at a flat rate, and
// JPEGs reduced as their rows are decoded, whose small reservation is mostly a fixed part, are held to the
// first bound only). Each row of the table printed gives the measure.
#include <gtest/gtest.h>

#include <Magick++.h>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <spawn.h>
#include <string>
#include <vector>

#include "EncodeJpeg.h"
#include "LancementProgramme.h"
#include "OutilsImage.h"

namespace {
// Big enough that what grows with the pixels outweighs what a decode holds whatever the size.
constexpr int L = 2000, H = 1500;
constexpr int LAmorce = 64, HAmorce = 48;

// A photograph-like picture at 16 bits a sample: smooth shading, edges, fine noise, and an opacity that
// varies. With `palette`, 216 colours at most, so that palette formats keep it as it is.
std::vector<uint16_t> Photo(int l, int h, bool palette) {
    std::vector<uint16_t> p(static_cast<size_t>(l) * static_cast<size_t>(h) * 4);
    uint32_t hasard = 12345;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < l; ++x) {
            hasard = hasard * 1664525u + 1013904223u;
            const double v =
                128 + 60 * std::sin(x * 0.013) * std::cos(y * 0.009) + ((x / 97 + y / 61) % 2) * 40;
            uint16_t* o = &p[(static_cast<size_t>(y) * static_cast<size_t>(l) + static_cast<size_t>(x)) * 4];
            for (int c = 0; c < 3; ++c) {
                double s = std::clamp(v + c * 20 - 20 + static_cast<int>(hasard >> 27) - 16, 0.0, 255.0);
                if (palette)
                    s = std::floor(s / 51) * 51;
                o[c] = static_cast<uint16_t>(s * 257 + (palette ? 0 : (hasard >> (4 * c)) & 0xFF));
            }
            o[3] = static_cast<uint16_t>(x < l / 2 ? 65535 : (y % 2 ? 0 : 32768 + x));
        }
    return p;
}

std::vector<uint8_t> Photo8(int l, int h) {
    const std::vector<uint16_t> p = Photo(l, h, false);
    std::vector<uint8_t> r(p.size());
    for (size_t i = 0; i < p.size(); ++i)
        r[i] = static_cast<uint8_t>(p[i] >> 8);
    return r;
}

// One variant of a format: the name of its row, and the writing of a photograph of that size.
struct TVariante {
    std::string Nom;
    std::string Extension;
    std::function<void(const std::string& nom, int l, int h)> Ecrit;
    bool PlafondSeul = false; // held to the first bound only
};

// Written by GraphicsMagick from the picture above, opaque unless `alpha`, after `prepare` has set the
// format's options.
TVariante ParMagick(const std::string& nom, const std::string& extension, bool alpha, bool palette,
                    std::function<void(Magick::Image&)> prepare) {
    return {nom, extension, [=](const std::string& fichier, int l, int h) {
                Magick::InitializeMagick(nullptr);
                const std::vector<uint16_t> p = Photo(l, h, palette);
                Magick::Image m(static_cast<unsigned>(l), static_cast<unsigned>(h), "RGBA",
                                Magick::ShortPixel, p.data());
                m.matte(alpha);
                prepare(m);
                m.write(fichier);
            }};
}

// A PNG of that colour type (0 grey, 2 RGB, 3 palette, 4 grey and alpha, 6 RGBA) and bit depth.
TVariante Png(const std::string& nom, int type, int bits, bool entrelace) {
    const bool alpha = type == 4 || type == 6;
    return ParMagick(nom, "png", alpha, type == 3, [=](Magick::Image& m) {
        if (type == 0 || type == 4)
            m.type(alpha ? Magick::GrayscaleMatteType : Magick::GrayscaleType);
        else if (type == 3)
            m.type(Magick::PaletteType);
        m.depth(static_cast<unsigned>(bits));
        m.defineValue("png", "color-type", std::to_string(type));
        m.defineValue("png", "bit-depth", std::to_string(bits));
        m.quality(15); // zlib's fastest level, adaptive filters: quicker to write
        if (entrelace)
            m.interlaceType(Magick::LineInterlace);
    });
}

enum class Disposition { Bandes, Tuiles, Plans };

TVariante Tiff(const std::string& nom, bool gris, bool alpha, int bits, Disposition d,
               Magick::CompressionType compression) {
    return ParMagick(nom, "tif", alpha, false, [=](Magick::Image& m) {
        if (gris)
            m.type(Magick::GrayscaleType);
        m.depth(static_cast<unsigned>(bits));
        m.compressType(compression);
        if (d == Disposition::Tuiles)
            m.defineValue("tiff", "tile-geometry", "256x256");
        if (d == Disposition::Plans)
            m.interlaceType(Magick::PlaneInterlace);
    });
}

// An uncompressed YCbCr TIFF subsampled 2 x 2, written here (GraphicsMagick does not write it): libtiff's
// RGBA interface reads it.
TVariante TiffYCbCr() {
    return {"TIFF YCbCr 4:2:0", "tif", [](const std::string& fichier, int l, int h) {
                std::string s = "II*";
                s += '\0';
                auto mot = [&](uint32_t v, int octets) {
                    for (int i = 0; i < octets; ++i)
                        s += static_cast<char>((v >> (8 * i)) & 0xFF);
                };
                const int lignesBande = 16;
                const int bandes = (h + lignesBande - 1) / lignesBande;
                const uint32_t octetsBande = static_cast<uint32_t>(lignesBande / 2 * l / 2 * 6);
                const uint32_t donnees = 8, offsets = donnees + octetsBande * static_cast<uint32_t>(bandes);
                const uint32_t tailles = offsets + 4 * static_cast<uint32_t>(bandes),
                               bits = tailles + 4 * bandes;
                const uint32_t repertoire = bits + 6;
                mot(repertoire, 4);
                for (int b = 0; b < bandes; ++b)
                    for (uint32_t i = 0; i < octetsBande / 6; ++i) {
                        const uint8_t y = static_cast<uint8_t>(i * 7 + static_cast<uint32_t>(b) * 3);
                        for (const uint8_t v : {y, static_cast<uint8_t>(y + 1), static_cast<uint8_t>(y + 2),
                                                static_cast<uint8_t>(y + 3), uint8_t{120}, uint8_t{136}})
                            s += static_cast<char>(v);
                    }
                for (int b = 0; b < bandes; ++b)
                    mot(donnees + octetsBande * static_cast<uint32_t>(b), 4);
                for (int b = 0; b < bandes; ++b)
                    mot(octetsBande, 4);
                mot(8, 2);
                mot(8, 2);
                mot(8, 2);
                const uint32_t entrees[][4] = {{256, 4, 1, static_cast<uint32_t>(l)},
                                               {257, 4, 1, static_cast<uint32_t>(h)},
                                               {258, 3, 3, bits},
                                               {259, 3, 1, 1},
                                               {262, 3, 1, 6},
                                               {273, 4, static_cast<uint32_t>(bandes), offsets},
                                               {277, 3, 1, 3},
                                               {278, 4, 1, lignesBande},
                                               {279, 4, static_cast<uint32_t>(bandes), tailles},
                                               {284, 3, 1, 1},
                                               {530, 3, 2, 2 | 2 << 16}};
                mot(sizeof entrees / sizeof entrees[0], 2);
                for (const auto& e : entrees) {
                    mot(e[0], 2);
                    mot(e[1], 2);
                    mot(e[2], 4);
                    mot(e[3], 4);
                }
                mot(0, 4);
                EcritFichier(fichier, s);
            }};
}

TVariante PsdVariante(const std::string& nom, int mode, int canaux, int bits, bool rle) {
    return {nom, "psd", [=](const std::string& fichier, int l, int h) {
                EcritFichier(fichier, Psd(Photo8(l, h), l, h, mode, canaux, bits, rle));
            }};
}

// A CMYK JPEG of one scan per component, written with libjpeg (GraphicsMagick interleaves them): sequential,
// yet held whole until its last scan comes. The picture's opacity serves as black.
TVariante CmjnParComposante() {
    return {"JPEG CMJN par composante", "jpg", [](const std::string& fichier, int l, int h) {
                TEncodage e;
                e.espace = JCS_CMYK;
                for (int i = 0; i < 4; ++i)
                    e.balayages.push_back(Balayage({i}, 0, 63, 0, 0));
                EcritFichier(fichier, EncodeJpeg(Photo8(l, h), l, h, e));
            }};
}

// A JPEG variant with two stray bytes before its first scan, which the decoder skips.
TVariante AvecOctetsParasites(TVariante v) {
    v.Nom += ", parasites";
    v.Ecrit = [ecrit = v.Ecrit](const std::string& fichier, int l, int h) {
        ecrit(fichier, l, h);
        std::string j = LitFichier(fichier);
        size_t p = 2; // the segments after the start marker, up to the first scan's
        while (p + 4 <= j.size() && static_cast<uint8_t>(j[p + 1]) != 0xDA)
            p += 2 +
                 (static_cast<size_t>(static_cast<uint8_t>(j[p + 2])) << 8 | static_cast<uint8_t>(j[p + 3]));
        EcritFichier(fichier, j.insert(p, 2, '\0'));
    };
    return v;
}

struct TMesure {
    uint64_t Pic = 0;
    uint64_t Reserve = 0;
};

// The peak and the reservation of the reduction of `photo` by 2, in a fresh process.
TMesure Mesure(const std::string& photo, const std::string& amorce) {
    const std::string sortie = photo + ".mesure";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, sortie.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    TArgumentsProgramme argv(LIGAPT_MESURE_DECODAGE,
                             {photo, std::to_string(L / 2), std::to_string(H / 2), amorce});
    pid_t pid = 0;
    const int r = posix_spawn(&pid, LIGAPT_MESURE_DECODAGE, &actions, nullptr, argv.Argv(), environ);
    posix_spawn_file_actions_destroy(&actions);
    TMesure m;
    EXPECT_EQ(r, 0);
    if (r != 0)
        return m;
    EXPECT_EQ(AttendFinProgramme(pid), 0) << photo;
    unsigned long long pic = 0, reserve = 0;
    EXPECT_EQ(std::sscanf(LitFichier(sortie).c_str(), "%llu %llu", &pic, &reserve), 2) << photo;
    m.Pic = pic;
    m.Reserve = reserve;
    return m;
}

class MemoireDecodage : public DossierTemporaire {
protected:
    void SetUp() override {
        DossierTemporaire::SetUp();
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
        // The sanitizers' own memory would be measured with the decode's.
        GTEST_SKIP() << "mesure de la mémoire sans objet sous un sanitizer";
#endif
    }

    void Verifie(const std::vector<TVariante>& variantes) {
        const double pixels = static_cast<double>(L) * H;
        for (size_t i = 0; i < variantes.size(); ++i) {
            const TVariante& v = variantes[i];
            SCOPED_TRACE(v.Nom);
            const std::string suffixe = std::to_string(i) + "." + v.Extension;
            const std::string photo = dossier / ("v" + suffixe), amorce = dossier / ("a" + suffixe);
            v.Ecrit(photo, L, H);
            v.Ecrit(amorce, LAmorce, HAmorce);
            const TMesure m = Mesure(photo, amorce);
            std::printf("%-36s pic %6.2f o/px %6.1f Mo   réservé %6.2f o/px %6.1f Mo   %.2f\n", v.Nom.c_str(),
                        static_cast<double>(m.Pic) / pixels, static_cast<double>(m.Pic) / (1 << 20),
                        static_cast<double>(m.Reserve) / pixels, static_cast<double>(m.Reserve) / (1 << 20),
                        static_cast<double>(m.Reserve) / static_cast<double>(m.Pic));
            EXPECT_LE(m.Pic, m.Reserve);
            if (!v.PlafondSeul) {
                EXPECT_LE(static_cast<double>(m.Reserve), 1.5 * static_cast<double>(m.Pic));
            }
            std::filesystem::remove(photo);
        }
    }
};
} // namespace

TEST_F(MemoireDecodage, Png) {
    std::vector<TVariante> v;
    for (const bool entrelace : {false, true}) {
        const std::string e = entrelace ? " entrelacé" : "";
        for (const int bits : {8, 16}) {
            const std::string b = bits == 8 ? " 8 bits" : " 16 bits";
            v.push_back(Png("PNG gris" + b + e, 0, bits, entrelace));
            v.push_back(Png("PNG gris+alpha" + b + e, 4, bits, entrelace));
            v.push_back(Png("PNG RVB" + b + e, 2, bits, entrelace));
            v.push_back(Png("PNG RVBA" + b + e, 6, bits, entrelace));
        }
        v.push_back(Png("PNG palette 8 bits" + e, 3, 8, entrelace));
    }
    Verifie(v);
}

TEST_F(MemoireDecodage, Tiff) {
    using D = Disposition;
    const auto aucune = Magick::NoCompression;
    Verifie({
        Tiff("TIFF gris 8 bits", true, false, 8, D::Bandes, aucune),
        Tiff("TIFF RVB 8 bits", false, false, 8, D::Bandes, aucune),
        Tiff("TIFF RVBA 8 bits", false, true, 8, D::Bandes, aucune),
        Tiff("TIFF gris 16 bits", true, false, 16, D::Bandes, aucune),
        Tiff("TIFF RVB 16 bits", false, false, 16, D::Bandes, aucune),
        Tiff("TIFF RVBA 16 bits", false, true, 16, D::Bandes, aucune),
        Tiff("TIFF gris 8 bits tuiles", true, false, 8, D::Tuiles, aucune),
        Tiff("TIFF RVB 8 bits tuiles", false, false, 8, D::Tuiles, aucune),
        Tiff("TIFF RVBA 16 bits tuiles", false, true, 16, D::Tuiles, aucune),
        Tiff("TIFF RVB 8 bits plans séparés", false, false, 8, D::Plans, aucune),
        Tiff("TIFF RVBA 8 bits LZW", false, true, 8, D::Bandes, Magick::LZWCompression),
        Tiff("TIFF RVB 16 bits Deflate", false, false, 16, D::Bandes, Magick::ZipCompression),
        Tiff("TIFF RVBA 8 bits tuiles Deflate", false, true, 8, D::Tuiles, Magick::ZipCompression),
        Tiff("TIFF RVB 8 bits JPEG", false, false, 8, D::Bandes, Magick::JPEGCompression),
        ParMagick("TIFF palette 8 bits", "tif", false, true,
                  [](Magick::Image& m) { m.type(Magick::PaletteType); }),
        TiffYCbCr(),
    });
}

TEST_F(MemoireDecodage, BmpGifWebpJpeg) {
    Verifie({
        ParMagick("BMP 24 bits", "bmp", false, false, [](Magick::Image& m) { m.magick("BMP3"); }),
        ParMagick("BMP 32 bits", "bmp", true, false, [](Magick::Image& m) { m.magick("BMP3"); }),
        ParMagick("BMP palette 8 bits", "bmp", false, true,
                  [](Magick::Image& m) {
                      m.magick("BMP3");
                      m.type(Magick::PaletteType);
                  }),
        ParMagick("GIF", "gif", false, true, [](Magick::Image&) {}),
        ParMagick("GIF entrelacé", "gif", false, true,
                  [](Magick::Image& m) { m.interlaceType(Magick::LineInterlace); }),
        ParMagick("WebP avec pertes", "webp", false, false, [](Magick::Image& m) { m.quality(90); }),
        ParMagick("WebP avec pertes, alpha", "webp", true, false, [](Magick::Image& m) { m.quality(90); }),
        ParMagick("WebP sans perte, alpha", "webp", true, false,
                  [](Magick::Image& m) { m.defineValue("webp", "lossless", "true"); }),
    });
    const TVariante cmjn = ParMagick("JPEG CMJN", "jpg", false, false, [](Magick::Image& m) {
        m.colorSpace(Magick::CMYKColorspace);
        m.quality(90);
    });
    const TVariante cmjnProgressif =
        ParMagick("JPEG CMJN progressif", "jpg", false, false, [](Magick::Image& m) {
            m.colorSpace(Magick::CMYKColorspace);
            m.quality(90);
            m.interlaceType(Magick::LineInterlace);
        });
    Verifie({cmjnProgressif, CmjnParComposante(), AvecOctetsParasites(CmjnParComposante())});
    std::vector<TVariante> plafond = {ParMagick("TGA", "tga", false, false, [](Magick::Image&) {}),
                                      ParMagick("PCX", "pcx", false, false, [](Magick::Image&) {}), cmjn};
    for (TVariante& v : plafond)
        v.PlafondSeul = true;
    Verifie(plafond);
}

TEST_F(MemoireDecodage, Psd) {
    Verifie({
        PsdVariante("PSD gris 8 bits", 1, 1, 8, false),
        PsdVariante("PSD RVB 8 bits", 3, 3, 8, false),
        PsdVariante("PSD RVBA 8 bits", 3, 4, 8, false),
        PsdVariante("PSD gris 16 bits", 1, 1, 16, false),
        PsdVariante("PSD RVB 16 bits", 3, 3, 16, false),
        PsdVariante("PSD RVBA 16 bits", 3, 4, 16, false),
        PsdVariante("PSD RVBA 8 bits PackBits", 3, 4, 8, true),
        PsdVariante("PSD RVB 16 bits PackBits", 3, 3, 16, true),
    });
}
